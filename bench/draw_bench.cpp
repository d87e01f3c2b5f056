// What one flush of the whole client area and one lower-bar redraw cost, on whatever display
// the benchmark is started on (run.sh starts it on Xvfb at 1920x1080). Google Benchmark.
#include <benchmark/benchmark.h>

#include <memory>

#include "Forms.h"
#include "UVelmar.h"

namespace {

// The program's own form, maximised, with a trial under way; it goes before the application.
std::unique_ptr<TForm1> g_form;

TForm1& TrialForm() {
    if (!g_form) {
        g_form = std::make_unique<TForm1>();
        Form1 = g_form.get();
        g_form->Show();
        g_form->OnActivate(g_form.get());
        g_form->GOButtonClick(g_form->GOButton);
    }
    return *g_form;
}

void FullFlush(benchmark::State& State) {
    TForm1& form = TrialForm();
    TCanvas& c = form.Canvas();
    const int w = form.ClientWidth(), h = form.ClientHeight();
    for (auto _ : State) c.Rectangle(0, 0, w, h);
    State.counters["width"] = w;
    State.counters["height"] = h;
}
BENCHMARK(FullFlush)->Unit(benchmark::kMillisecond);

void LowerBarRedraw(benchmark::State& State) {
    TForm1& form = TrialForm();
    int step = 1;
    for (auto _ : State) {
        form.RedrawLowerBar(Trial.Adjustment + step);
        step = -step;
    }
}
BENCHMARK(LowerBarRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    TApplication application;
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    Application->Initialize(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_form.reset();
    return 0;
}
