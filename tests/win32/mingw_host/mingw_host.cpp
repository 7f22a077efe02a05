// A host built with mingw, as a server built with our compiler would be,
// sharing one unwinder with a test build of the tag (-shared-libgcc on both
// sides, libgcc_s_dw2-1.dll beside them): its exceptions then go through the
// tag's frames as ours, and the tag's catch-and-rethrow path runs. Each
// exception this host raises inside the tag, a missing attribute's, an
// unopenable chart's and a raising SetVariable's, is caught by the tag and
// handed back through ReThrowException, once, and reaches the host as the
// very object it threw. The request classes have the Windows compiler's
// layout here too (cfx_request.h), so this host implements their one
// destructor slot.
//   mingw_host DATA_DIR/ WORK_DIR/    both with their trailing separator
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host_request.h"

namespace {

// The Windows compiler's scalar deleting destructor, which cfx_request.h
// declares in place of a virtual destructor: bit 0 of the flags frees.
#define MINGW_HOST_DELETING_DESTRUCTOR(Class) \
    void* ScalarDeletingDestructor(unsigned int flags) override { \
        if ((flags & 1) != 0) {                                   \
            delete this;                                          \
        } else {                                                  \
            this->~Class();                                       \
        }                                                         \
        return this;                                              \
    }

class CMingwException final : public CCFXException {
public:
    CMingwException(std::string error, std::string diagnostics)
        : error_(std::move(error)), diagnostics_(std::move(diagnostics)) {}
    MINGW_HOST_DELETING_DESTRUCTOR(CMingwException)
    LPCSTR GetError() override { return error_.c_str(); }
    LPCSTR GetDiagnostics() override { return diagnostics_.c_str(); }

private:
    std::string error_;
    std::string diagnostics_;
};

class CMingwRequest final : public CCFXRequest {
public:
    typedef std::pair<std::string, std::string> Entry;

    explicit CMingwRequest(std::vector<Entry> attributes) : attributes_(std::move(attributes)) {}
    MINGW_HOST_DELETING_DESTRUCTOR(CMingwRequest)

    void Remove(const std::string& name) {
        for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
            if (it->first == name) {
                attributes_.erase(it);
                return;
            }
        }
    }
    void FailSetVariableNumber(int n) { failSetVariableAt_ = n; }

    CCFXException* thrown = nullptr;    // the last object ThrowException or SetVariable threw
    CCFXException* reThrown = nullptr;  // the last object handed to ReThrowException
    int reThrowCount = 0;
    int unofferedCount = 0;
    std::vector<Entry> variables;

    BOOL AttributeExists(LPCSTR name) override { return Find(name) != nullptr ? TRUE : FALSE; }
    LPCSTR GetAttribute(LPCSTR name) override {
        const Entry* entry = Find(name);
        return entry != nullptr ? entry->second.c_str() : "";
    }
    void SetVariable(LPCSTR name, LPCSTR value) override {
        if (++setVariableCalls_ == failSetVariableAt_) Raise("SetVariable failed", name);
        variables.emplace_back(name, value);
    }
    void ThrowException(LPCSTR error, LPCSTR diagnostics) override { Raise(error, diagnostics); }
    void ReThrowException(CCFXException* exception) override {
        ++reThrowCount;
        reThrown = exception;
        throw exception;
    }

    CCFXStringSet* GetAttributeList() override { Unoffered(); }
    CCFXQuery* GetQuery() override { Unoffered(); }
    LPCSTR GetSetting(LPCSTR) override { Unoffered(); }
    void Write(LPCSTR) override { Unoffered(); }
    CCFXQuery* AddQuery(LPCSTR, CCFXStringSet*) override { Unoffered(); }
    BOOL Debug() override { Unoffered(); }
    void WriteDebug(LPCSTR) override { Unoffered(); }
    CCFXStringSet* CreateStringSet() override { Unoffered(); }
    void SetCustomData(LPVOID) override { Unoffered(); }
    LPVOID GetCustomData() override { Unoffered(); }

private:
    const Entry* Find(const char* name) const {
        for (const Entry& entry : attributes_) {
            if (_stricmp(entry.first.c_str(), name) == 0) return &entry;
        }
        return nullptr;
    }
    [[noreturn]] void Raise(const char* error, const char* diagnostics) {
        thrown = new CMingwException(error, diagnostics);
        throw thrown;
    }
    [[noreturn]] void Unoffered() {
        ++unofferedCount;
        Raise("not offered by this host", "");
    }

    std::vector<Entry> attributes_;
    int setVariableCalls_ = 0;
    int failSetVariableAt_ = 0;
};

int passed = 0;
int failed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

typedef void (*ProcessTagRequestCall)(CCFXRequest* request);

CMingwRequest View(const std::string& dataDir, const std::string& jpgPath) {
    return CMingwRequest({{"JPGPATH", jpgPath},
                          {"DIR", "SouthEast"},
                          {"DIRECTORY", dataDir},
                          {"FILENAME", "synthetic.chart"},
                          {"LATITUDE", "49.5"},
                          {"LONGITUDE", "11"}});
}

// Runs the request, which must raise; checks that the tag caught the
// host's object and handed it back once, and that the host receives it.
void ExpectHandedBack(ProcessTagRequestCall process, CMingwRequest& request,
                      const std::string& what, const std::string& error,
                      const std::string& diagnostics) {
    CCFXException* received = nullptr;
    try {
        process(&request);
    } catch (CCFXException* exception) {
        received = exception;
    }
    Check(received != nullptr, what + ": reaches the host");
    if (received == nullptr) return;
    Check(request.reThrowCount == 1, what + ": handed back through ReThrowException once");
    Check(request.reThrown == request.thrown && received == request.thrown,
          what + ": the very object the host threw");
    Check(error == received->GetError(), what + ": error text " + received->GetError());
    Check(diagnostics == received->GetDiagnostics(),
          what + ": diagnostics " + received->GetDiagnostics());
    received->ScalarDeletingDestructor(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: mingw_host DATA_DIR/ WORK_DIR/\n");
        return 2;
    }
    const std::string dataDir = argv[1];
    const std::string jpgPath = std::string(argv[2]) + "view.jpg";
    DeleteFileA(jpgPath.c_str());
    const HMODULE tag = LoadLibraryA("TESSERIN.dll");
    const auto process = reinterpret_cast<ProcessTagRequestCall>(
        reinterpret_cast<void*>(GetProcAddress(tag, "ProcessTagRequest")));
    if (tag == nullptr || process == nullptr) {
        std::printf("cannot load TESSERIN.dll (error %lu)\n", GetLastError());
        return 2;
    }
    const char* const caption = "Error occurred in CFX_TESSERIN tag";

    {
        CMingwRequest request = View(dataDir, jpgPath);
        request.Remove("DIRECTORY");
        ExpectHandedBack(process, request, "missing attribute", caption,
                         "Missing required DIRECTORY parameter");
    }
    {
        CMingwRequest request = View(dataDir, jpgPath);
        request.Remove("JPGPATH");
        request.Remove("LATITUDE");
        ExpectHandedBack(process, request, "first missing attribute", caption,
                         "Missing required JPGPATH parameter");
    }
    {
        CMingwRequest request = View(dataDir, jpgPath);
        request.Remove("FILENAME");
        request.Remove("DIR");
        ExpectHandedBack(process, request, "missing DIR", caption, "Missing required DIR parameter");
    }
    {
        CMingwRequest request({{"JPGPATH", jpgPath},
                               {"DIR", ""},
                               {"DIRECTORY", dataDir},
                               {"FILENAME", "missing.chart"},
                               {"LATITUDE", "49.5"},
                               {"LONGITUDE", "11"}});
        ExpectHandedBack(process, request, "unopenable chart", caption,
                         "Cannot open " + dataDir + "missing.chart");
    }
    {
        // The view is made and its picture written before the variables.
        CMingwRequest request = View(dataDir, jpgPath);
        request.FailSetVariableNumber(3);
        ExpectHandedBack(process, request, "raising SetVariable", "SetVariable failed", "X0");
        Check(request.variables.size() == 2, "the variables before it stay set");
        Check(GetFileAttributesA(jpgPath.c_str()) != INVALID_FILE_ATTRIBUTES,
              "the picture is written before the variables");
        DeleteFileA(jpgPath.c_str());
    }
    {
        CMingwRequest request = View(dataDir, jpgPath);
        process(&request);
        Check(request.variables.size() == 50, "a view sets 50 variables");
        Check(request.variables.size() == 50 && request.variables[0].first == "Session.Latitude" &&
                  request.variables[49].first == "LON11",
              "in their order");
        Check(request.unofferedCount == 0, "the tag calls only what it uses");
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
