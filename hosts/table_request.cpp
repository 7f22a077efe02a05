// The table-backed request; see table_request.h.
#include "table_request.h"

#include <strings.h>

// Keeps a request's attributes and records what the tag does with it, in plain vectors searched
// from end to end. Attributes go in through SetAttribute, here too, so a name repeated in the
// table keeps its last value. The tag's calls then read them and append to the variables, queries
// and debug lines, which the host reads afterwards. Errors leave as heap-allocated exceptions
// thrown by pointer, which the catcher must delete.
CTableRequest::CTableRequest(const std::vector<Entry>& attributes) {
    for (const Entry& entry : attributes) SetAttribute(entry.first, entry.second);
}

// The pointer leads into attributes_, so adding or removing an attribute can invalidate it.
const CTableRequest::Entry* CTableRequest::Find(const char* name) const {
    for (const Entry& entry : attributes_) {
        if (strcasecmp(entry.first.c_str(), name) == 0) return &entry;
    }
    return nullptr;
}

void CTableRequest::SetAttribute(const std::string& name, const std::string& value) {
    for (Entry& entry : attributes_) {
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) {
            // Replacing in place keeps one entry per name whatever its case, which lets
            // RemoveAttribute stop at its first match.
            entry.second = value;
            return;
        }
    }
    attributes_.emplace_back(name, value);
}

const std::string* CTableRequest::Attribute(const std::string& name) const {
    const Entry* entry = Find(name.c_str());
    return entry == nullptr ? nullptr : &entry->second;
}

void CTableRequest::RemoveAttribute(const std::string& name) {
    for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
        if (strcasecmp(it->first.c_str(), name.c_str()) == 0) {
            attributes_.erase(it);
            return;
        }
    }
}

const std::string* CTableRequest::Variable(const std::string& name) const {
    // Searched from the back because SetVariable appends without replacing; unlike attributes,
    // names must match in case.
    for (auto it = variables_.rbegin(); it != variables_.rend(); ++it) {
        if (it->first == name) return &it->second;
    }
    return nullptr;
}

BOOL CTableRequest::AttributeExists(LPCSTR name) {
    // Recorded before the lookup, so names that are not there are listed too.
    queries_.emplace_back(name);
    return Find(name) != nullptr ? 1 : 0;
}

LPCSTR CTableRequest::GetAttribute(LPCSTR name) {
    const Entry* entry = Find(name);
    // A missing attribute reads like an empty one; AttributeExists tells them apart.
    return entry != nullptr ? entry->second.c_str() : "";
}

void CTableRequest::SetVariable(LPCSTR name, LPCSTR value) {
    // With 2 set, the first call counts down to 1 and records, the second reaches 0 and throws
    // without recording; later calls record again.
    if (failSetVariableAt_ > 0 && --failSetVariableAt_ == 0) {
        throw static_cast<CCFXException*>(new CTableException("SetVariable failed", name));
    }
    variables_.emplace_back(name, value);
}

void CTableRequest::ThrowException(LPCSTR error, LPCSTR diagnostics) {
    // Thrown as the base pointer, the type RunView catches and takes ownership of.
    throw static_cast<CCFXException*>(new CTableException(error, diagnostics));
}

void CTableRequest::ReThrowException(CCFXException* exception) {
    // Passes on the same object, not a copy, so ownership moves to the next catcher.
    throw exception;
}

BOOL CTableRequest::Debug() { return 1; }

void CTableRequest::WriteDebug(LPCSTR text) { debugLines_.emplace_back(text); }

void CTableRequest::RaiseUnoffered(const char* operation) {
    // The hook runs before the throw, so an override sees the call even if the tag catches the
    // exception.
    OnUnofferedCall(operation);
    throw static_cast<CCFXException*>(
        new CTableException(std::string(operation) + " is not offered by this host",
                            "this host offers only the operations that CFX_TESSERIN calls"));
}

// These bodies need no return value, as RaiseUnoffered is declared noreturn.
CCFXStringSet* CTableRequest::GetAttributeList() { RaiseUnoffered("GetAttributeList"); }
CCFXQuery* CTableRequest::GetQuery() { RaiseUnoffered("GetQuery"); }
LPCSTR CTableRequest::GetSetting(LPCSTR) { RaiseUnoffered("GetSetting"); }
void CTableRequest::Write(LPCSTR) { RaiseUnoffered("Write"); }
CCFXQuery* CTableRequest::AddQuery(LPCSTR, CCFXStringSet*) { RaiseUnoffered("AddQuery"); }
CCFXStringSet* CTableRequest::CreateStringSet() { RaiseUnoffered("CreateStringSet"); }
void CTableRequest::SetCustomData(LPVOID) { RaiseUnoffered("SetCustomData"); }
LPVOID CTableRequest::GetCustomData() { RaiseUnoffered("GetCustomData"); }
