// A stand-in for a server's own published request header, written for this
// test only: a different class layout from ours (other operations before and
// between the five the tag calls, Windows-style types, a base class), so that
// compiling the tag against it shows the tag relies on nothing but the five
// operations' names and argument types.
#ifndef TESSERIN_TESTS_OTHER_HOST_CFX_H
#define TESSERIN_TESTS_OTHER_HOST_CFX_H

typedef int BOOL;
typedef const char* LPCSTR;

class CCFXException {
public:
    virtual ~CCFXException() {}
    virtual LPCSTR GetError() = 0;
    virtual LPCSTR GetDiagnostics() = 0;
};

class CCFXQuery;

class CCFXRequestBase {
public:
    virtual ~CCFXRequestBase() {}
    virtual void Reserved() = 0;
};

class CCFXRequest : public CCFXRequestBase {
public:
    virtual BOOL AttributeExists(LPCSTR name) = 0;
    virtual LPCSTR GetAttribute(LPCSTR name) = 0;
    virtual CCFXQuery* GetQuery() = 0;
    virtual LPCSTR GetSetting(LPCSTR name) = 0;
    virtual void Write(LPCSTR output) = 0;
    virtual void SetVariable(LPCSTR name, LPCSTR value) = 0;
    virtual void WriteDebug(LPCSTR output) = 0;
    virtual void ThrowException(LPCSTR error, LPCSTR diagnostics) = 0;
    virtual void ReThrowException(CCFXException* exception) = 0;
    virtual void* GetCustomData() = 0;
};

#endif  // TESSERIN_TESTS_OTHER_HOST_CFX_H
