// The request of the host with the Windows compiler's ABI: attributes from a
// small table, the variables set recorded in order, and the server's
// exceptions raised as this compiler raises them (structured exceptions that
// pass frames of other compilers by). It offers the whole interface; an
// operation the tag has no use for raises "<operation> is not offered by
// this host" and is counted.
#ifndef TESSERIN_TESTS_WIN32_MSVC_HOST_HOST_REQUEST_H
#define TESSERIN_TESTS_WIN32_MSVC_HOST_HOST_REQUEST_H

#include "cfx.h"

class CHostException : public CCFXException {
public:
    CHostException(LPCSTR error, LPCSTR diagnostics);
    ~CHostException() override;
    CHostException(const CHostException&) = delete;
    CHostException& operator=(const CHostException&) = delete;
    LPCSTR GetError() override { return error_; }
    LPCSTR GetDiagnostics() override { return diagnostics_; }

private:
    char* error_;
    char* diagnostics_;
};

class CHostRequest : public CCFXRequest {
public:
    static constexpr int MaxAttributes = 12;
    static constexpr int MaxVariables = 64;

    CHostRequest() = default;
    ~CHostRequest() override;
    CHostRequest(const CHostRequest&) = delete;
    CHostRequest& operator=(const CHostRequest&) = delete;

    // The texts are the caller's and must outlive the request.
    void SetAttribute(const char* name, const char* value);
    void RemoveAttribute(const char* name);

    int VariableCount() const { return variableCount_; }
    const char* VariableName(int index) const { return variables_[index].name; }
    const char* VariableValue(int index) const { return variables_[index].value; }

    // SetVariable raises on its n-th call (from 1); 0 never.
    void FailSetVariableNumber(int n) { failSetVariableAt_ = n; }
    // The last exception object this host raised, and the calls of
    // ReThrowException and of operations not offered.
    CCFXException* LastRaised() const { return lastRaised_; }
    int ReThrowCount() const { return reThrowCount_; }
    int UnofferedCount() const { return unofferedCount_; }

    BOOL AttributeExists(LPCSTR name) override;
    LPCSTR GetAttribute(LPCSTR name) override;
    CCFXStringSet* GetAttributeList() override;
    CCFXQuery* GetQuery() override;
    LPCSTR GetSetting(LPCSTR name) override;
    void Write(LPCSTR text) override;
    void SetVariable(LPCSTR name, LPCSTR value) override;
    CCFXQuery* AddQuery(LPCSTR name, CCFXStringSet* columns) override;
    BOOL Debug() override;
    void WriteDebug(LPCSTR text) override;
    CCFXStringSet* CreateStringSet() override;
    void ThrowException(LPCSTR error, LPCSTR diagnostics) override;
    void ReThrowException(CCFXException* exception) override;
    void SetCustomData(LPVOID data) override;
    LPVOID GetCustomData() override;

private:
    struct Attribute {
        const char* name;
        const char* value;
    };
    struct Variable {
        char* name;
        char* value;
    };

    int Find(const char* name) const;
    [[noreturn]] void Raise(LPCSTR error, LPCSTR diagnostics);
    [[noreturn]] void RaiseUnoffered(const char* operation);

    Attribute attributes_[MaxAttributes] = {};
    int attributeCount_ = 0;
    Variable variables_[MaxVariables] = {};
    int variableCount_ = 0;
    int setVariableCalls_ = 0;
    int failSetVariableAt_ = 0;
    CCFXException* lastRaised_ = nullptr;
    int reThrowCount_ = 0;
    int unofferedCount_ = 0;
};

#endif  // TESSERIN_TESTS_WIN32_MSVC_HOST_HOST_REQUEST_H
