// The server's request interface as a host built with the Windows compiler
// declares it, from the layout the server publishes for C++ CFX tags: the
// four classes with their virtual operations in the published order, each
// starting with a virtual destructor, which this compiler gives one vtable
// slot. Nothing of the tag's own declaration is used.
#ifndef TESSERIN_TESTS_WIN32_MSVC_HOST_PUBLISHED_CFX_H
#define TESSERIN_TESTS_WIN32_MSVC_HOST_PUBLISHED_CFX_H

#include "msvc_runtime.h"

class CCFXStringSet {
public:
    virtual ~CCFXStringSet() {}
    virtual int AddString(LPCSTR text) = 0;
    virtual int GetCount() = 0;
    virtual LPCSTR GetString(int index) = 0;
    virtual int GetIndexForString(LPCSTR text) = 0;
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

#endif  // TESSERIN_TESTS_WIN32_MSVC_HOST_PUBLISHED_CFX_H
