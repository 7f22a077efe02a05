// The table-backed request; see table_request.h.
#include "table_request.h"

#include <strings.h>

CTableRequest::CTableRequest(const std::vector<Entry>& attributes) {
    for (const Entry& entry : attributes) SetAttribute(entry.first, entry.second);
}

const CTableRequest::Entry* CTableRequest::Find(const char* name) const {
    for (const Entry& entry : attributes_) {
        if (strcasecmp(entry.first.c_str(), name) == 0) return &entry;
    }
    return nullptr;
}

void CTableRequest::SetAttribute(const std::string& name, const std::string& value) {
    for (Entry& entry : attributes_) {
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) {
            entry.second = value;
            return;
        }
    }
    attributes_.emplace_back(name, value);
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
    for (auto it = variables_.rbegin(); it != variables_.rend(); ++it) {
        if (it->first == name) return &it->second;
    }
    return nullptr;
}

int CTableRequest::AttributeExists(const char* name) {
    queries_.emplace_back(name);
    return Find(name) != nullptr ? 1 : 0;
}

const char* CTableRequest::GetAttribute(const char* name) {
    const Entry* entry = Find(name);
    return entry != nullptr ? entry->second.c_str() : "";
}

void CTableRequest::SetVariable(const char* name, const char* value) {
    if (failSetVariableAt_ > 0 && --failSetVariableAt_ == 0) {
        throw static_cast<CCFXException*>(new CTableException("SetVariable failed", name));
    }
    variables_.emplace_back(name, value);
}

void CTableRequest::ThrowException(const char* error, const char* diagnostics) {
    throw static_cast<CCFXException*>(new CTableException(error, diagnostics));
}

void CTableRequest::ReThrowException(CCFXException* exception) {
    throw exception;
}
