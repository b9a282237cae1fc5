// The user-interface kit's costs, each beside what a view would do by hand in the same run:
// - refreshing 50 bound edits from another object (NotifyInstanceChanged through SetInstance)
//   against setting the same 50 texts directly;
// - giving 1,000 controls a hint and entering one of them, against giving them Qt tool tips;
// - the memory of one binding and of one hint, counted by the allocator.
// Runs offscreen: bench_ui [--benchmark_filter=...]

#include "AllocCounter.h"
#include "TestDO.h"

#include "ui/Binding.h"
#include "ui/HintMgr.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int CFields = 50;
const char* const CProps[] = {"NAME", "CODE", "COUNT_", "RATIO", "BIG"};

// Two objects to switch between, with a value in every bound property.
std::shared_ptr<TTestDO> MakeObject(int ASeed) {
    auto o = std::make_shared<TTestDO>();
    o->SetName(QStringLiteral("Name %1").arg(ASeed));
    o->SetCodeRaw(QStringLiteral("CODE-%1").arg(ASeed));
    o->SetCount(ASeed * 7);
    o->SetRatio(ASeed + 0.25);
    o->SetBig(int64_t(0x0100000100000000) + ASeed);
    return o;
}

struct TForm {
    QWidget Widget;
    std::vector<QLineEdit*> Edits;
    TForm() {
        for (int i = 0; i < CFields; ++i)
            Edits.push_back(new QLineEdit(&Widget));
    }
};

// What a view without bindings writes for each field.
QString FieldText(const TTestDO& AObj, int AField) {
    switch (AField % 5) {
    case 0:
        return AObj.Name();
    case 1:
        return AObj.Code();
    case 2:
        return QString::number(AObj.Count());
    case 3:
        return QString::number(AObj.Ratio());
    default:
        return QString::number(AObj.Big());
    }
}

void BM_Baseline_SetFieldsDirectly(benchmark::State& S) {
    TForm form;
    const std::shared_ptr<TTestDO> objs[] = {MakeObject(1), MakeObject(2)};
    int turn = 0;
    for (auto _ : S) {
        const TTestDO& o = *objs[turn++ & 1];
        for (int i = 0; i < CFields; ++i)
            form.Edits[size_t(i)]->setText(FieldText(o, i));
    }
}

void BM_SetInstance50Bindings(benchmark::State& S) {
    TForm form;
    TvqBindManager binds;
    TvqObjectRef ref(&TTestDO::ClassInfo());
    GBytes = 0;
    GCounting = true;
    for (int i = 0; i < CFields; ++i)
        binds.Bind(ref, QString::fromLatin1(CProps[i % 5]), form.Edits[size_t(i)], QStringLiteral("text"));
    GCounting = false;
    const double bytesPerBinding = double(GBytes.load()) / CFields;
    const std::shared_ptr<TTestDO> objs[] = {MakeObject(1), MakeObject(2)};
    int turn = 0;
    for (auto _ : S)
        binds.SetInstance(ref, objs[turn++ & 1]);
    S.counters["bytes_per_binding"] = bytesPerBinding;
}

struct THintForm {
    QWidget Widget;
    std::vector<QPushButton*> Buttons;
    THintForm() {
        Widget.resize(800, 600);
        for (int i = 0; i < 1000; ++i) {
            auto* b = new QPushButton(&Widget);
            b->setGeometry((i % 40) * 20, (i / 40) * 20, 18, 18);
            Buttons.push_back(b);
        }
        Widget.show();
    }
    void EnterFirst() {
        QPushButton* b = Buttons.front();
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), b->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(b, &e);
    }
};

void BM_Baseline_ToolTips1000(benchmark::State& S) {
    THintForm form;
    int turn = 0;
    for (auto _ : S) {
        const QString text = (turn++ & 1) ? QStringLiteral("Move link up") : QStringLiteral("Move link down");
        for (QPushButton* b : form.Buttons)
            b->setToolTip(text);
        form.EnterFirst();
    }
}

void BM_SetControlHint1000AndEnter(benchmark::State& S) {
    THintForm form;
    double bytesPerHint = 0;
    for (auto _ : S) {
        S.PauseTiming();
        auto hints = std::make_unique<TvqHintMgr>();
        hints->Panel(); // made once at start-up in the program
        GBytes = 0;
        GCounting = true;
        S.ResumeTiming();
        for (QPushButton* b : form.Buttons)
            hints->SetControlHint(b, QStringLiteral("Move link up"));
        form.EnterFirst();
        S.PauseTiming();
        GCounting = false;
        bytesPerHint = double(GBytes.load()) / double(form.Buttons.size());
        hints.reset();
        S.ResumeTiming();
    }
    S.counters["bytes_per_hint"] = bytesPerHint;
}

} // namespace

BENCHMARK(BM_Baseline_SetFieldsDirectly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetInstance50Bindings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_ToolTips1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetControlHint1000AndEnter)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
