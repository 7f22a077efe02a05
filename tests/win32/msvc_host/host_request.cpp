// The host's request; see host_request.h.
#include "host_request.h"

namespace {

// Keeps a request's attributes and variables in fixed tables and raises errors to the host as heap
// objects. Attributes stay the caller's pointers, while variables and exception texts are copied,
// so that they outlive the buffers they came from. Raises other than a rethrow go through Raise,
// which notes the object before it throws; whoever catches the pointer must delete it.
char* CopyText(const char* text) {
    const size_t length = strlen(text);
    char* copy = new char[length + 1];
    memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

CHostException::CHostException(LPCSTR error, LPCSTR diagnostics)
    : error_(CopyText(error)), diagnostics_(CopyText(diagnostics)) {}

CHostException::~CHostException() {
    delete[] error_;
    delete[] diagnostics_;
}

CHostRequest::~CHostRequest() {
    for (int i = 0; i < variableCount_; ++i) {
        delete[] variables_[i].name;
        delete[] variables_[i].value;
    }
}

// A name already held, in whatever case, keeps its slot and gets the new value; a new name is
// dropped once MaxAttributes are held.
void CHostRequest::SetAttribute(const char* name, const char* value) {
    const int index = Find(name);
    if (index >= 0) {
        attributes_[index].value = value;
    } else if (attributeCount_ < MaxAttributes) {
        attributes_[attributeCount_++] = Attribute{name, value};
    }
}

void CHostRequest::RemoveAttribute(const char* name) {
    const int index = Find(name);
    if (index < 0) return;
    for (int i = index + 1; i < attributeCount_; ++i) attributes_[i - 1] = attributes_[i];
    --attributeCount_;
}

int CHostRequest::Find(const char* name) const {
    // Names match regardless of case, as the server matches them.
    for (int i = 0; i < attributeCount_; ++i) {
        if (_stricmp(attributes_[i].name, name) == 0) return i;
    }
    return -1;
}

void CHostRequest::Raise(LPCSTR error, LPCSTR diagnostics) {
    CCFXException* exception = new CHostException(error, diagnostics);
    lastRaised_ = exception;
    throw exception;
}

void CHostRequest::RaiseUnoffered(const char* operation) {
    ++unofferedCount_;
    char text[96];
    sprintf(text, "%s is not offered by this host", operation);
    // The buffer ends with this frame, so the host reads the copy that CHostException makes.
    Raise(text, "");
}

BOOL CHostRequest::AttributeExists(LPCSTR name) { return Find(name) >= 0 ? 1 : 0; }

LPCSTR CHostRequest::GetAttribute(LPCSTR name) {
    const int index = Find(name);
    // An absent attribute reads as empty text, so only AttributeExists tells it from one set to
    // "".
    return index >= 0 ? attributes_[index].value : "";
}

void CHostRequest::SetVariable(LPCSTR name, LPCSTR value) {
    // Counting starts at 1, so the default 0 never matches. With 5 set, four variables are stored
    // and the fifth call raises before anything is copied.
    if (++setVariableCalls_ == failSetVariableAt_) Raise("SetVariable failed", name);
    if (variableCount_ == MaxVariables) Raise("too many variables", name);
    variables_[variableCount_++] = Variable{CopyText(name), CopyText(value)};
}

void CHostRequest::ThrowException(LPCSTR error, LPCSTR diagnostics) { Raise(error, diagnostics); }

void CHostRequest::ReThrowException(CCFXException* exception) {
    ++reThrowCount_;
    lastRaised_ = exception;
    throw exception;
}

// These operations need no return value: RaiseUnoffered is noreturn and leaves by its throw.
CCFXStringSet* CHostRequest::GetAttributeList() { RaiseUnoffered("GetAttributeList"); }
CCFXQuery* CHostRequest::GetQuery() { RaiseUnoffered("GetQuery"); }
LPCSTR CHostRequest::GetSetting(LPCSTR) { RaiseUnoffered("GetSetting"); }
void CHostRequest::Write(LPCSTR) { RaiseUnoffered("Write"); }
CCFXQuery* CHostRequest::AddQuery(LPCSTR, CCFXStringSet*) { RaiseUnoffered("AddQuery"); }
BOOL CHostRequest::Debug() { RaiseUnoffered("Debug"); }
void CHostRequest::WriteDebug(LPCSTR) { RaiseUnoffered("WriteDebug"); }
CCFXStringSet* CHostRequest::CreateStringSet() { RaiseUnoffered("CreateStringSet"); }
void CHostRequest::SetCustomData(LPVOID) { RaiseUnoffered("SetCustomData"); }
LPVOID CHostRequest::GetCustomData() { RaiseUnoffered("GetCustomData"); }
