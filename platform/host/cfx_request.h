// Our declaration of the application server's custom-tag interface, as far as
// the tag uses it: the request object of one tag invocation and the server's
// exception type. A build for the real server compiles against the server's
// own published cfx.h instead (TESSERIN_CFX_INCLUDE_DIR), which has the real
// class layout; the tag calls only these five operations, so it compiles
// against either.
//
// All texts are NUL-terminated single-byte strings. ThrowException and
// ReThrowException do not return: they raise a CCFXException* (a new one,
// respectively the one given), which the server catches.
#ifndef TESSERIN_PLATFORM_HOST_CFX_REQUEST_H
#define TESSERIN_PLATFORM_HOST_CFX_REQUEST_H

class CCFXException {
public:
    virtual ~CCFXException() {}
    virtual const char* GetError() = 0;
    virtual const char* GetDiagnostics() = 0;
};

class CCFXRequest {
public:
    virtual ~CCFXRequest() {}
    // Nonzero when the invocation carries the attribute.
    virtual int AttributeExists(const char* name) = 0;
    // The attribute's text, valid and unchanged until the entry returns.
    virtual const char* GetAttribute(const char* name) = 0;
    virtual void SetVariable(const char* name, const char* value) = 0;
    virtual void ThrowException(const char* error, const char* diagnostics) = 0;
    virtual void ReThrowException(CCFXException* exception) = 0;
};

#endif  // TESSERIN_PLATFORM_HOST_CFX_REQUEST_H
