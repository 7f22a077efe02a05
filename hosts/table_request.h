// A request object that stands in for the server's: the attributes come from
// a table, the variables the tag sets are recorded in the order set, and the
// exception operations raise a CCFXException* as the server does. It serves
// the tests, the benchmarks and the command-line host.
//
// It offers the server's whole interface, so that a call through any slot
// lands on an operation of the same name. The operations the tag has no use
// for (queries, settings, output, string sets, custom data) raise the host's
// exception with the text "<operation> is not offered by this host". Debug
// output is on, and its lines are recorded.
#ifndef TESSERIN_HOSTS_TABLE_REQUEST_H
#define TESSERIN_HOSTS_TABLE_REQUEST_H

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host_request.h"

// The server's exception: the two texts of ThrowException.
class CTableException : public CCFXException {
public:
    CTableException(std::string error, std::string diagnostics)
        : error_(std::move(error)), diagnostics_(std::move(diagnostics)) {}
    const char* GetError() override { return error_.c_str(); }
    const char* GetDiagnostics() override { return diagnostics_.c_str(); }

private:
    std::string error_;
    std::string diagnostics_;
};

class CTableRequest : public CCFXRequest {
public:
    typedef std::pair<std::string, std::string> Entry;

    CTableRequest() = default;
    explicit CTableRequest(const std::vector<Entry>& attributes);
    CTableRequest(std::initializer_list<Entry> attributes)
        : CTableRequest(std::vector<Entry>(attributes)) {}

    // Adds or replaces an attribute; names match regardless of case, as the
    // server matches them.
    void SetAttribute(const std::string& name, const std::string& value);
    void RemoveAttribute(const std::string& name);
    // An attribute's value, or nullptr; not counted among AttributeQueries,
    // for the host's own look at what the tag was given.
    const std::string* Attribute(const std::string& name) const;

    // The variables set, in the order set (a name set twice appears twice).
    const std::vector<Entry>& Variables() const { return variables_; }
    // Hands the variables over, leaving none: for a host done with the request.
    std::vector<Entry> TakeVariables() { return std::move(variables_); }
    // The last value set for a name, or nullptr.
    const std::string* Variable(const std::string& name) const;
    // The lines written with WriteDebug, in order.
    const std::vector<std::string>& DebugLines() const { return debugLines_; }
    // Attribute names asked for by AttributeExists, in order.
    const std::vector<std::string>& AttributeQueries() const { return queries_; }

    BOOL AttributeExists(LPCSTR name) override;
    LPCSTR GetAttribute(LPCSTR name) override;
    void SetVariable(LPCSTR name, LPCSTR value) override;
    void ThrowException(LPCSTR error, LPCSTR diagnostics) override;
    void ReThrowException(CCFXException* exception) override;
    BOOL Debug() override;
    void WriteDebug(LPCSTR text) override;

    // Not offered: each raises the host's exception naming itself.
    CCFXStringSet* GetAttributeList() override;
    CCFXQuery* GetQuery() override;
    LPCSTR GetSetting(LPCSTR name) override;
    void Write(LPCSTR text) override;
    CCFXQuery* AddQuery(LPCSTR name, CCFXStringSet* columns) override;
    CCFXStringSet* CreateStringSet() override;
    void SetCustomData(LPVOID data) override;
    LPVOID GetCustomData() override;

    // SetVariable raises the host's exception on its n-th call from now
    // (counted from 1); 0 never.
    void FailSetVariableNumber(int n) { failSetVariableAt_ = n; }

protected:
    // Called with the operation's name before an operation that is not
    // offered raises; a test request makes it fail the test.
    virtual void OnUnofferedCall(const char* operation) { (void)operation; }

private:
    const Entry* Find(const char* name) const;
    [[noreturn]] void RaiseUnoffered(const char* operation);

    std::vector<Entry> attributes_;
    std::vector<Entry> variables_;
    std::vector<std::string> queries_;
    std::vector<std::string> debugLines_;
    int failSetVariableAt_ = 0;
};

#endif  // TESSERIN_HOSTS_TABLE_REQUEST_H
