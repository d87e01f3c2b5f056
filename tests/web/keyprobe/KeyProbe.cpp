// The class library's small test form alone on a page, for the browser's run of the key table
// (tests/platform/keys.tsv, tests/web/keys.test.mjs): what reaches OnKeyPress and which button
// was pressed are kept on the page's Module, for the test to read.
#include <emscripten.h>

#include "Designs.h"
#include "Forms.h"
#include "StdCtrls.h"

namespace {

struct TKeyProbe : TForm {
    TKeyProbe() : TForm(SmallDesign()) {
        OnKeyPress = [](TObject*, char& Key) { EM_ASM({ Module.typed.push($0); }, static_cast<unsigned char>(Key)); };
        for (const char* name : {"A", "B", "C"})
            Find<TButton>(name)->OnClick = [name](TObject*) { EM_ASM({ Module.clicked.push(UTF8ToString($0)); }, name); };
    }
};

TKeyProbe* Probe = nullptr;

}  // namespace

int main(int argc, char** argv) {
    // All of this lives as long as the page: the browser runs the message loop after main returns.
    static TApplication application;
    Application->Initialize(argc, argv);
    Application->CreateForm(Probe);
    return Application->Run();
}
