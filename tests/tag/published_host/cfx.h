// A stand-in for the application server's own cfx.h, written for the tests
// from the layout the server publishes for extension authors: its own scalar
// types, the four classes, every virtual member in the published order. It
// is deliberately not our declaration of the same interface, so that a host
// and a tag built against it show whether ours has the published layout.
//
// The one stand-in serves both platforms' test hosts. On Unix it is the
// server's Unix header, with only the types the classes use (BOOL is 16
// bits). The test host of the Windows compiler's ABI takes Windows' types
// from its own declarations of the system (msvc_runtime.h, on its include
// path), and that compiler gives each virtual destructor one slot where g++
// gives two, as the two servers' builds do.
#ifndef TESSERIN_TESTS_PUBLISHED_HOST_CFX_H
#define TESSERIN_TESTS_PUBLISHED_HOST_CFX_H

#if defined(_WIN32)
#include "msvc_runtime.h"
#else
#include <sys/types.h>

// Only the types the four classes use: a header with no more must be enough.
typedef unsigned short BOOL;
typedef unsigned int DWORD;
typedef const char* LPCSTR;
typedef void* LPVOID;
#endif

#define CFX_STRING_NOT_FOUND -1

class CCFXException;
class CCFXQuery;
class CCFXStringSet;

class CCFXStringSet {
public:
    virtual ~CCFXStringSet() {}
    virtual int AddString(LPCSTR string) = 0;
    virtual int GetCount() = 0;
    virtual LPCSTR GetString(int index) = 0;
    virtual int GetIndexForString(LPCSTR string) = 0;
};

class CCFXQuery {
public:
    virtual ~CCFXQuery() {}
    virtual LPCSTR GetName() = 0;
    virtual int GetRowCount() = 0;
    virtual CCFXStringSet* GetColumns() = 0;
    virtual LPCSTR GetData(int row, int column) = 0;
    virtual int AddRow() = 0;
    virtual void SetData(int row, int column, LPCSTR data) = 0;
    virtual void SetQueryString(LPCSTR query) = 0;
    virtual void SetTotalTime(DWORD milliseconds) = 0;
};

class CCFXException {
public:
    virtual ~CCFXException() {}
    virtual LPCSTR GetError() = 0;
    virtual LPCSTR GetDiagnostics() = 0;
};

class CCFXRequest {
public:
    virtual ~CCFXRequest() {}
    virtual BOOL AttributeExists(LPCSTR name) = 0;
    virtual LPCSTR GetAttribute(LPCSTR name) = 0;
    virtual CCFXStringSet* GetAttributeList() = 0;
    virtual CCFXQuery* GetQuery() = 0;
    virtual LPCSTR GetSetting(LPCSTR name) = 0;
    virtual void Write(LPCSTR output) = 0;
    virtual void SetVariable(LPCSTR name, LPCSTR value) = 0;
    virtual CCFXQuery* AddQuery(LPCSTR name, CCFXStringSet* columns) = 0;
    virtual BOOL Debug() = 0;
    virtual void WriteDebug(LPCSTR output) = 0;
    virtual CCFXStringSet* CreateStringSet() = 0;
    virtual void ThrowException(LPCSTR error, LPCSTR diagnostics) = 0;
    virtual void ReThrowException(CCFXException* e) = 0;
    virtual void SetCustomData(LPVOID data) = 0;
    virtual LPVOID GetCustomData() = 0;
};

#endif  // TESSERIN_TESTS_PUBLISHED_HOST_CFX_H
