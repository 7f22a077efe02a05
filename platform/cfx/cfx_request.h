// Our declaration of the application server's C++ custom-tag interface, with
// the class layout the server publishes for extension authors. The tag calls
// the server through virtual operations, so every virtual member stands here
// in the published order with the published types: a member missing, moved or
// retyped sends a call to another operation of the server. The tag itself uses
// only AttributeExists, GetAttribute, SetVariable, ThrowException,
// ReThrowException, and Debug and WriteDebug for a picture whose coefficients
// stray from the chart; a host of ours offers all of them.
//
// A build against the server's own cfx.h (TESSERIN_CFX_INCLUDE_DIR) takes the
// classes and their types from there instead; this file must then not be seen.
//
// All texts are NUL-terminated single-byte strings. ThrowException and
// ReThrowException do not return: they raise a CCFXException* (a new one,
// respectively the one given), which the server catches. String-set indices
// count from 1.
#ifndef TESSERIN_PLATFORM_CFX_CFX_REQUEST_H
#define TESSERIN_PLATFORM_CFX_CFX_REQUEST_H

#if defined(TESSERIN_USE_HOST_CFX_H)
#error "a build against the server's cfx.h must not include our declaration of it"
#endif

#include "host_types.h"

// The first member of each class. g++ gives a virtual destructor two vtable
// slots (the complete-object and the deleting destructor), as the server's
// Unix build does; the Windows compiler gives it one. A build that must match
// the Windows compiler's layout defines this to a single slot of its own.
//
// mingw is g++ on Windows, where the server is built with the Windows
// compiler: its one slot is the scalar deleting destructor, a thiscall
// operation taking a flags word (bit 0: free the object) and giving the
// object's address, which is what this declares in its place. On x86 mingw
// gives member functions thiscall too; on x64 there is one convention, the
// object and the flags in the first two registers, for both compilers. The tag never
// destroys an object the server hands it, so it never calls the slot; a host
// of ours built with mingw implements it. The destructor itself is then not
// virtual, and protected, so that no one deletes through these classes.
#if !defined(TESSERIN_CFX_VIRTUAL_DESTRUCTOR)
#if defined(_WIN32) && !defined(_MSC_VER)
#define TESSERIN_CFX_VIRTUAL_DESTRUCTOR(Class) \
    virtual void* ScalarDeletingDestructor(unsigned int flags) = 0; \
                                                                  \
protected:                                                        \
    ~Class() {}                                                   \
                                                                  \
public:
#else
#define TESSERIN_CFX_VIRTUAL_DESTRUCTOR(Class) \
    virtual ~Class() {}
#endif
#endif

const int CFX_STRING_NOT_FOUND = -1;

class CCFXStringSet {
public:
    TESSERIN_CFX_VIRTUAL_DESTRUCTOR(CCFXStringSet)
    // Appends the text; gives its index.
    virtual int AddString(LPCSTR text) = 0;
    virtual int GetCount() = 0;
    virtual LPCSTR GetString(int index) = 0;
    // The index of the text, or CFX_STRING_NOT_FOUND.
    virtual int GetIndexForString(LPCSTR text) = 0;
};

class CCFXQuery {
public:
    TESSERIN_CFX_VIRTUAL_DESTRUCTOR(CCFXQuery)
    virtual LPCSTR GetName() = 0;
    virtual int GetRowCount() = 0;
    virtual CCFXStringSet* GetColumns() = 0;
    virtual LPCSTR GetData(int row, int column) = 0;
    // Appends an empty row; gives its index.
    virtual int AddRow() = 0;
    virtual void SetData(int row, int column, LPCSTR data) = 0;
    virtual void SetQueryString(LPCSTR query) = 0;
    virtual void SetTotalTime(DWORD milliseconds) = 0;
};

class CCFXException {
public:
    TESSERIN_CFX_VIRTUAL_DESTRUCTOR(CCFXException)
    virtual LPCSTR GetError() = 0;
    virtual LPCSTR GetDiagnostics() = 0;
};

class CCFXRequest {
public:
    TESSERIN_CFX_VIRTUAL_DESTRUCTOR(CCFXRequest)
    // Nonzero when the invocation carries the attribute. A 16-bit answer on
    // Unix: the upper bits of the register it comes back in mean nothing.
    virtual BOOL AttributeExists(LPCSTR name) = 0;
    // The attribute's text, valid and unchanged until the entry returns.
    virtual LPCSTR GetAttribute(LPCSTR name) = 0;
    virtual CCFXStringSet* GetAttributeList() = 0;
    virtual CCFXQuery* GetQuery() = 0;
    virtual LPCSTR GetSetting(LPCSTR name) = 0;
    virtual void Write(LPCSTR text) = 0;
    virtual void SetVariable(LPCSTR name, LPCSTR value) = 0;
    virtual CCFXQuery* AddQuery(LPCSTR name, CCFXStringSet* columns) = 0;
    virtual BOOL Debug() = 0;
    virtual void WriteDebug(LPCSTR text) = 0;
    virtual CCFXStringSet* CreateStringSet() = 0;
    virtual void ThrowException(LPCSTR error, LPCSTR diagnostics) = 0;
    virtual void ReThrowException(CCFXException* exception) = 0;
    virtual void SetCustomData(LPVOID data) = 0;
    virtual LPVOID GetCustomData() = 0;
};

#endif  // TESSERIN_PLATFORM_CFX_CFX_REQUEST_H
