// PVelmar: visual size-illusion trials, one after another, for a subject at the screen.
#include "Forms.h"
#include "UVelmar.h"

int main(int argc, char** argv) {
    TApplication application;
    Application->Initialize(argc, argv);
    Application->CreateForm(Form1);
    return Application->Run();
}
