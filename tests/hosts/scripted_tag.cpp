// A stand-in for the tag library, loaded by the tesserin program in its
// tests. It does what its attributes tell it, through the request only, so
// the host's side can be checked without the real tag:
//   ECHO=A,B    sets variable A to attribute A's text ("(absent)" if none), then B
//   SET1=N=V    sets variable N to V; SET2, SET3, ... follow while present
//   WRITE=T     then writes T to a new file at JPGPATH, as a save would
//   RAISE=D     then raises the host's exception with diagnostics D and the
//               error text of ERROR (default: the tag's caption)
//   FOREIGN=1   then throws something that is not the host's exception
//   CALL=OP     then calls the request's operation OP, one the tag has no use for
// Like the real tag, it hands a host exception back through
// ReThrowException, so the exception crosses the library boundary twice.
#include <cstdio>
#include <fstream>
#include <string>

#include "host_request.h"

namespace {

void CallByName(CCFXRequest& request, const std::string& operation) {
    if (operation == "GetAttributeList") request.GetAttributeList();
    if (operation == "GetQuery") request.GetQuery();
    if (operation == "GetSetting") request.GetSetting("name");
    if (operation == "Write") request.Write("text");
    if (operation == "AddQuery") request.AddQuery("name", nullptr);
    if (operation == "Debug") request.Debug();
    if (operation == "WriteDebug") request.WriteDebug("text");
    if (operation == "CreateStringSet") request.CreateStringSet();
    if (operation == "SetCustomData") request.SetCustomData(nullptr);
    if (operation == "GetCustomData") request.GetCustomData();
}

void Run(CCFXRequest* request) {
    if (request->AttributeExists("ECHO")) {
        const std::string names = request->GetAttribute("ECHO");
        std::string::size_type start = 0;
        while (start <= names.size()) {
            std::string::size_type comma = names.find(',', start);
            if (comma == std::string::npos) comma = names.size();
            const std::string name = names.substr(start, comma - start);
            request->SetVariable(name.c_str(), request->AttributeExists(name.c_str())
                                                   ? request->GetAttribute(name.c_str())
                                                   : "(absent)");
            start = comma + 1;
        }
    }
    for (int n = 1;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "SET%d", n);
        if (!request->AttributeExists(name)) break;
        const std::string assignment = request->GetAttribute(name);
        const std::string::size_type equals = assignment.find('=');
        request->SetVariable(assignment.substr(0, equals).c_str(),
                             equals == std::string::npos ? "" : assignment.c_str() + equals + 1);
    }
    if (request->AttributeExists("WRITE") && request->AttributeExists("JPGPATH")) {
        std::ofstream(request->GetAttribute("JPGPATH"), std::ios::binary)
            << request->GetAttribute("WRITE");
    }
    if (request->AttributeExists("RAISE")) {
        const char* error = request->AttributeExists("ERROR") ? request->GetAttribute("ERROR")
                                                              : "Error occurred in CFX_TESSERIN tag";
        request->ThrowException(error, request->GetAttribute("RAISE"));
    }
    if (request->AttributeExists("FOREIGN")) throw 42;
    if (request->AttributeExists("CALL")) CallByName(*request, request->GetAttribute("CALL"));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ProcessTagRequest(CCFXRequest* request) {
    try {
        Run(request);
    } catch (CCFXException* exception) {
        request->ReThrowException(exception);
    }
}
