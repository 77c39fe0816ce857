// The fitter starter on PoCL: the layers it makes (names, colours, the properties they copy),
// one fit at a time, the analysis interface filled and the layers handed over on success, the
// layers of an aborted fit left with the fitter, and the starts it refuses.

#include "fitting/pixel/FitterStarter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "fitting/InitFLIM.h"
#include "fitting/pixel/PixelatedBaseFitter.h"
#include "foundation/ColorSchemes.h"
#include "foundation/ProgressThread.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/fitting/pixel/PixelImages.h"
#include "ui/image/Cluster.h"
#include "ui/image/ISMSectioning.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImagingHelperFunctions.h"

namespace vsk {
namespace {

using test::pixel::MakeImage;
using test::pixel::OverallFit;
using test::pixel::TImage;

// The GUI thread's part: the fitter's end event waits in this queue until the test runs it.
class TMainThreadQueue {
 public:
  TMainThreadQueue() {
    // The runner is set on the class, not on one fitter. The call and the done flag live in the
    // posting thread's frame and the queued lambda only refers to them, which works because that
    // thread waits below for done.
    TPixelatedBaseFitter::SetMainThreadRunner([this](const std::function<void()>& call) {
      std::unique_lock lock(FLock);
      bool done = false;
      // The call runs with FLock free. The lock is taken just to set done, so the waiting thread
      // cannot miss the change between testing its predicate and going to sleep.
      FCalls.push_back([&call, &done, this] {
        call();
        std::lock_guard l(FLock);
        done = true;
      });
      FChanged.notify_all();
      // Waiting releases FLock, which lets RunUntilEnded pop and run the call. Both sides sleep on
      // the same condition variable, so the predicate sorts out wakeups meant for the other one.
      EXPECT_TRUE(FChanged.wait_for(lock, std::chrono::minutes(10), [&done] { return done; }))
          << "the main thread did not run the call";
    });
  }
  // The installed lambda captures this, so it has to go before the queue's mutex and deque do.
  ~TMainThreadQueue() { TPixelatedBaseFitter::SetMainThreadRunner(nullptr); }
  // Runs the queued calls until the thread has ended.
  void RunUntilEnded(uint64_t threadId) {
    const std::shared_ptr<TProgressThread> thread = FindProgressThread(threadId);
    ASSERT_NE(thread, nullptr);
    for (;;) {
      std::function<void()> call;
      {
        std::unique_lock lock(FLock);
        // The end of the thread does not signal FChanged, so the wait is cut into slices of 20 ms;
        // after a slice without a call the loop looks whether the thread has finished.
        FChanged.wait_for(lock, std::chrono::milliseconds(20), [this] { return !FCalls.empty(); });
        if (FCalls.empty()) {
          // Asked with an empty queue: a fit thread that has posted a call sits blocked in the
          // runner and cannot have finished, so no call is left behind.
          if (thread->Finished()) break;
          continue;
        }
        // Moved out and popped under the lock, but run after this block: the queued lambda locks
        // FLock itself, and holding the mutex during the call would deadlock.
        call = std::move(FCalls.front());
        FCalls.pop_front();
      }
      call();
      FChanged.notify_all();
    }
    thread->WaitFor();
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::function<void()>> FCalls;
};

std::unique_ptr<TImageLayer> PropLayer(TImageLayerKind kind, int32_t w, int32_t h, float x0, int32_t color) {
  auto layer = std::make_unique<TImageLayer>();
  layer->SetDataLength(w, h);
  layer->SetImageLayerKind(kind);
  layer->SetX0(x0);
  layer->SetPixelResolution(0.1f);
  layer->SetColor(color);
  return layer;
}

// The starter is handed plain pointers to the image buffer, the layers and the interface, so the
// fixture owns them for as long as a fit may run.
class FitterStarter : public test::GPUFitTest {
 protected:
  void SetUp() override {
    test::GPUFitTest::SetUp();
    MakeColors(0);
    Image = MakeImage(16, 8, 3000, 5);
    Overall = OverallFit(Image);
    ASSERT_TRUE(Overall->IsCalculated());
    // The property layers differ in X0, 1.5 against 2.5, so a test can tell which of them an
    // output layer copied.
    Intensity = PropLayer(ilkIntensity, 16, 8, 1.5f, 0x00FF00);
    Lifetime = PropLayer(ilkRainbow, 16, 8, 2.5f, 0x0000FF);
    Flim.SetIdent("FLIM (2 Exp)");
    Flim.SetDispName("FLIM 1");
    Configure(Starter);
  }
  // What the lifetime window sets for a two-component fixed-lifetime fit.
  void Configure(TFitterStarter& s) {
    s.SetPixDecCache(&Image.Buffer);
    s.SetIntPropImgLayer(Intensity.get());
    s.SetLTPropImgLayer(Lifetime.get());
    s.SetNumExp(2);
    s.SetOverallfit(Overall.get());
    s.SetAnaIntrfc(&Flim);
    s.SetFittingMethod(fmFixedLTMLE);
    s.SetPosAmp(true);
  }
  // The fixture's members are destroyed after TearDown. A fit still running then would read a dead
  // image, so each thread is waited for before it leaves the list.
  void TearDown() override {
    for (const auto& t : ProgressThreadList()) {
      t->WaitFor();
      RemoveProgressThread(t->Id());
    }
  }
  TImage Image;
  std::unique_ptr<TInitFLIM> Overall;
  std::unique_ptr<TImageLayer> Intensity, Lifetime;
  TImageFrames Frames;
  TFLIM Flim{0};
  TFitterStarter Starter{&Frames};
};

TEST_F(FitterStarter, FixedLifetimeFitMakesColouredLayersRunsAloneAndHandsTheLayersOver) {
  TMainThreadQueue gui;
  int32_t asked = 0;
  // The sender is null, so a handler has to reach its starter by capture, as the test of the
  // refused starts does.
  Starter.SetAllParams = [&asked](TFitterStarter* sender) {
    EXPECT_EQ(sender, nullptr);
    ++asked;
  };
  std::vector<std::unique_ptr<TImageLayer>> taken;
  int32_t ended = 0;
  // Runs inside gui.RunUntilEnded on the test's own thread, so ended and taken need no lock. Each
  // slot is set to null once its layer is in taken, or the layer would have two owners.
  Starter.OnFittingEnd = [&](TFitterStarter* s) {
    ++ended;
    for (int32_t i = 0; i < s->GetNumOutputLayer(); ++i) {
      taken.emplace_back(s->GetOutputLayer(i));
      s->SetOutputLayer(i, nullptr);
    }
  };
  ASSERT_TRUE(Starter.StartFitter());
  EXPECT_EQ(asked, 1);
  // Read now because FitterThread() is null once the fit has ended, while the queue needs the id
  // to find the thread.
  const uint64_t id = Starter.FitterThread()->Id();
  // The fit waits for the GUI thread to take its end: a second start is refused meanwhile.
  EXPECT_FALSE(Starter.GetIsFinished());
  EXPECT_FALSE(Starter.StartFitter());
  EXPECT_EQ(asked, 1) << "a refused start asks the window for nothing";

  struct TLayerCase {
    const char* Name;
    uint32_t Color;
    const TImageLayer* Props;
    bool Linked;
  } cases[] = {
      {"Bkgr", 0xFFFFFF, Intensity.get(), true},
      {"A[1]", IndexToColor(0, 2), Intensity.get(), true},
      {"A[2]", IndexToColor(1, 2), Intensity.get(), true},
  };
  ASSERT_GE(Starter.GetNumOutputLayer(), 4);
  // Bkgr is white and A[i] takes IndexToColor(i - 1, 2): the colours count the two components and
  // leave out the background.
  for (int32_t i = 0; i < 3; ++i) {
    const TLayerCase& c = cases[i];
    const TImageLayer* layer = Starter.GetOutputLayer(i);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Name(), c.Name);
    EXPECT_EQ(uint32_t(layer->Color()), c.Color) << c.Name;
    EXPECT_EQ(layer->X0(), c.Props->X0()) << c.Name;
    EXPECT_EQ(layer->Width(), 16);
    EXPECT_EQ(layer->DataUnit(), "Cnts");
    EXPECT_EQ(layer->ImgAnaITFLink(), &Flim) << c.Name;
  }
  EXPECT_NE(IndexToColor(0, 2), IndexToColor(1, 2));
  // The later layers vary in kind; those of kind ilkRainbow must carry the lifetime layer's X0 of
  // 2.5, not the intensity layer's 1.5.
  for (int32_t i = 3; i < Starter.GetNumOutputLayer(); ++i)
    if (Starter.GetOutputLayer(i)->ImageLayerKind() == ilkRainbow) {
      EXPECT_EQ(Starter.GetOutputLayer(i)->X0(), Lifetime->X0()) << Starter.GetOutputLayer(i)->Name();
    }

  // Kept from before the end, since the starter lets go of the fitter when the fit is over.
  const int32_t n = Starter.GetNumOutputLayer();
  gui.RunUntilEnded(id);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(Starter.OutputCreated());
  EXPECT_TRUE(Starter.GetIsFinished());
  EXPECT_EQ(Starter.FitterThread(), nullptr);
  ASSERT_EQ(int32_t(taken.size()), n);
  // The interface is filled and holds one output parameter per layer.
  EXPECT_EQ(Flim.NumExp(), 2);
  EXPECT_EQ(Flim.FrameNr(), -1);
  ASSERT_EQ(Flim.NumOutputParam(), n);
  for (int32_t i = 0; i < n; ++i) {
    const TImageLayer& layer = *taken[size_t(i)];
    EXPECT_EQ(layer.AnalysisParam(), Flim.GetOutputParam(i));
    EXPECT_EQ(layer.Name(), Flim.GetOutputParam(i)->Name());
    // "FLIM (2 Exp)" is cut after its last opening parenthesis, which leaves the closing one in
    // the text.
    EXPECT_EQ(layer.AnaIdent(), "2 Exp)");
    EXPECT_EQ(layer.AnaDispName(), "FLIM 1");
    EXPECT_EQ(layer.ImgAnaITFLink(), &Flim);
  }
  EXPECT_EQ(taken[1]->Name(), "A[1]");
  // The fit left values in the amplitude layer.
  double sum = 0;
  for (const auto& col : taken[1]->Data())
    for (const float v : col) sum += v;
  EXPECT_GT(sum, 0);
}

TEST_F(FitterStarter, AnAbortedFitKeepsItsLayersWithTheFitter) {
  TMainThreadQueue gui;
  bool ended = false;
  Starter.OnFittingEnd = [&ended](TFitterStarter*) { ended = true; };
  uint64_t id = 0;
  {
    // The fitter fetches its program under the GPU lock: held here, the stop comes before the
    // fitter's first run.
    std::lock_guard lock(GPULock());
    ASSERT_TRUE(Starter.StartFitter());
    id = Starter.FitterThread()->Id();
    FindProgressThread(id)->DoAborted();
  }
  // This has to come after the block: the fitter needs the GPU lock to get as far as its end, so
  // serving the queue with the lock held would not finish.
  gui.RunUntilEnded(id);
  EXPECT_EQ(Log->Count("Terminated"), 1u);
  EXPECT_FALSE(ended);
  EXPECT_FALSE(Starter.OutputCreated());
  EXPECT_TRUE(Starter.GetIsFinished());
  ASSERT_GT(Starter.GetNumOutputLayer(), 0);
  EXPECT_NE(Starter.GetOutputLayer(0), nullptr) << "the layers stay with the fitter";
  EXPECT_EQ(Flim.NumOutputParam(), 0);
  // Once the list frees the fitter, its layers go with it.
  ASSERT_TRUE(RemoveProgressThread(id));
  // With the fitter gone the starter answers null and zero rather than a pointer to a freed layer.
  EXPECT_EQ(Starter.GetOutputLayer(0), nullptr);
  EXPECT_EQ(Starter.GetNumOutputLayer(), 0);
  // Nothing is asserted here: setting a slot without a fitter passes if it simply returns.
  Starter.SetOutputLayer(0, nullptr);
  // A new fit may start.
  ASSERT_TRUE(Starter.StartFitter());
  gui.RunUntilEnded(Starter.FitterThread()->Id());
  EXPECT_TRUE(ended);
}

// Three species on a tiny image, the dim cluster 0 dropped.
TClusterResult ThreeSpecies(int32_t nx, int32_t ny) {
  TClusterResult r;
  TClusterLabels labels(size_t(nx), std::vector<TClusterLabel>(static_cast<size_t>(ny)));
  // Gives labels 1 to 3, for example 1 + 4 % 3 = 2 at x = 2, y = 2. Label 0 does not occur, as
  // cluster 0 is the dropped one.
  for (int32_t x = 0; x < nx; ++x)
    for (int32_t y = 0; y < ny; ++y) labels[size_t(x)][size_t(y)] = {1 + (x + y) % 3, 0.5f};
  TSingleMatrix patterns;
  for (const double tau : {0.5e-9, 1.5e-9, 4e-9}) {
    patterns.emplace_back();
    for (double v : test::pixel::Shape(tau)) patterns.back().push_back(float(v));
  }
  r.SetPatterns(3, patterns);
  r.SetLabels(3, labels);
  r.SetClusterLTs(3, {0.5e-9f, 1.5e-9f, 4e-9f});
  r.SetClusterAmps(3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  r.SetDropLowestIntensCluster(true);
  return r;
}

TEST_F(FitterStarter, ClusterFitColoursRestartAtTheDroppedClusterAndTheBackgroundPattern) {
  TClusterResult result = ThreeSpecies(16, 8);
  TCluster cluster(0);
  Starter.SetAnaIntrfc(&cluster);
  Starter.SetFittingMethod(fmPattern);
  Starter.SetClusterRes(&result);
  Starter.SetNumExp(3);
  std::vector<float> axis;
  for (int32_t k = 0; k < 128; ++k) axis.push_back(0.1f * float(k));
  Starter.SetXAxis(axis);
  // The limits are given upper first; the mask checked at the end shows that the starter copes
  // with this order.
  Starter.SetFitRange({10.0f, 1.0f});
  uint64_t id = 0;
  {
    std::lock_guard lock(GPULock());  // the layers are looked at, the fit is not run
    ASSERT_TRUE(Starter.StartFitter());
    id = Starter.FitterThread()->Id();
    FindProgressThread(id)->DoAborted();
  }
  // No TMainThreadQueue is installed in this test, so there is no queue to serve and waiting is
  // enough. The thread stays in the list, which keeps the layers and the mask readable below.
  FindProgressThread(id)->WaitFor();
  const uint32_t white = 0xFFFFFF;
  // Layers 1 to 3 and 5 to 7 both use colour indices 0 to 2 of 3, while layers 0 and 4 are white
  // and carry no link to the interface.
  struct TCase {
    const char* Name;
    uint32_t Color;
    bool Linked;
  } cases[] = {
      {"Cluster[0]", white, false},
      {"Cluster[1]", IndexToColor(0, 3), true},
      {"Cluster[2]", IndexToColor(1, 3), true},
      {"Cluster[3]", IndexToColor(2, 3), true},
      {"Pattern Bkgr", white, false},
      {"Pattern[1]", IndexToColor(0, 3), true},
      {"Pattern[2]", IndexToColor(1, 3), true},
      {"Pattern[3]", IndexToColor(2, 3), true},
  };
  ASSERT_GE(Starter.GetNumOutputLayer(), 8);
  for (int32_t i = 0; i < 8; ++i) {
    const TImageLayer* layer = Starter.GetOutputLayer(i);
    EXPECT_EQ(layer->Name(), cases[i].Name);
    EXPECT_EQ(uint32_t(layer->Color()), cases[i].Color) << cases[i].Name;
    EXPECT_EQ(layer->ImgAnaITFLink() == &cluster, cases[i].Linked) << cases[i].Name;
  }
  // The fit range 1 .. 10 of the axis became the decay mask: bins 10 .. 100.
  const std::vector<int32_t> mask = Starter.FitterThread()->GetDecayMask();
  ASSERT_EQ(mask.size(), 128u);
  // Both limits belong to the range: bin 10 lies at 1.0 and bin 100 at 10.0, and their outer
  // neighbours are masked out.
  EXPECT_EQ(mask[9], 0);
  EXPECT_EQ(mask[10], 1);
  EXPECT_EQ(mask[100], 1);
  EXPECT_EQ(mask[101], 0);
}

TEST_F(FitterStarter, StartsAreRefusedWithoutWhatTheFitNeeds) {
  TPhasor phasor(0);
  TISMSectioning ism(0);
  struct TCase {
    const char* What;
    std::function<void(TFitterStarter&)> Change;
    bool Starts;
  } cases[] = {
      {"no decay buffer", [](TFitterStarter& s) { s.SetPixDecCache(nullptr); }, false},
      {"no property layer",
       [](TFitterStarter& s) {
         s.SetIntPropImgLayer(nullptr);
         s.SetLTPropImgLayer(nullptr);
       },
       false},
      {"no overall fit", [](TFitterStarter& s) { s.SetOverallfit(nullptr); }, false},
      {"no interface", [](TFitterStarter& s) { s.SetAnaIntrfc(nullptr); }, false},
      {"an interface no fitter fills", [&phasor](TFitterStarter& s) { s.SetAnaIntrfc(&phasor); }, false},
      {"a sectioning fit needs no overall fit",
       [&ism](TFitterStarter& s) {
         s.SetOverallfit(nullptr);
         s.SetFittingMethod(fmSectioning);
         s.SetAnaIntrfc(&ism);
         s.SetPatternBuffer(std::vector<float>(46, 1.0f));
       },
       true},
  };
  for (const TCase& c : cases) {
    TFitterStarter starter(&Frames);
    Configure(starter);
    // The settings change inside SetAllParams, after Configure, so a refusal shows that
    // StartFitter checks them after the callback has run.
    starter.SetAllParams = [&c, &starter](TFitterStarter*) { c.Change(starter); };
    EXPECT_EQ(starter.StartFitter(), c.Starts) << c.What;
    // A refused start leaves no thread. One that did start must end before the starter goes out of
    // scope.
    if (starter.FitterThread()) FindProgressThread(starter.FitterThread()->Id())->WaitFor();
  }
}

TEST(FitterStarterSettings, IdentifierAfterTheLastParenthesisAndCopiesOfTheirOwnClass) {
  TFitterStarter starter(nullptr);
  EXPECT_EQ(starter.GetIdentFromITF(), "");
  TFLIM flim(0);
  starter.SetAnaIntrfc(&flim);
  // The last parenthesis decides, so "a(b(c)" gives "c)". One at the very first position counts
  // like none, and "end(" has nothing behind it.
  for (const auto& [ident, expected] : {std::pair<const char*, const char*>{"FLIM (2 Exp)", "2 Exp)"},
                                        {"a(b(c)", "c)"},
                                        {"(only first", ""},
                                        {"none", ""},
                                        {"end(", ""}}) {
    flim.SetIdent(ident);
    EXPECT_EQ(starter.GetIdentFromITF(), expected) << ident;
  }
  // A copy made as plain TInitFLIM would lose the derived class; the class name and the different
  // address together show a copy of the object's real type.
  TInitFLIMTail tail;
  starter.SetOverallfit(&tail);
  ASSERT_NE(starter.OverallFit(), nullptr);
  EXPECT_STREQ(starter.OverallFit()->ClassName(), "TInitFLIMTail");
  EXPECT_NE(starter.OverallFit(), &tail);
  starter.SetOverallfit(nullptr);
  EXPECT_EQ(starter.OverallFit(), nullptr);
  // Null still leaves a parameter object to read, unlike SetOverallfit, where null clears the
  // stored fit.
  starter.SetIsmFitP(nullptr);
  ASSERT_NE(starter.GetISMsecFP(), nullptr);
  TISMSecFitParams p;
  p.SetSigmaX(2.5);
  starter.SetIsmFitP(&p);
  EXPECT_EQ(starter.GetISMsecFP()->SigmaX(), 2.5);
  EXPECT_TRUE(starter.GetIsFinished());
  EXPECT_EQ(starter.GetNumOutputLayer(), 0);
  EXPECT_EQ(starter.GetOutputLayer(0), nullptr);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST(ImgLayerHandler, AdoptedLayersGoWithTheHandlerUntilTaken) {
  TImageLayer borrowed;
  std::unique_ptr<TImageLayer> taken;
  {
    THandlerImgLayer h;
    // AddLayer borrows while AdoptLayer takes ownership. The borrowed layer lives on the stack, so
    // the handler must not delete it when slot 0 is replaced.
    h.AddLayer(&borrowed);
    h.AdoptLayer(1, std::make_unique<TImageLayer>());
    h.AdoptLayer(2, std::make_unique<TImageLayer>());
    h.AdoptLayer(0, std::make_unique<TImageLayer>());  // takes the borrowed one's slot
    ASSERT_EQ(h.LayerCount(), 3);
    EXPECT_NE(h.GetOutputLayer(0), &borrowed);
    taken.reset(h.GetOutputLayer(1));
    // Emptying the slot ends the handler's ownership; without it both the handler and taken would
    // free the layer.
    h.SetOutputLayer(1, nullptr);
    EXPECT_EQ(h.GetOutputLayer(1), nullptr);
  }
  // Slots 0 and 2 were freed with the handler; the sanitizer builds see any double or missing free.
  EXPECT_NE(taken, nullptr);
}

}  // namespace
}  // namespace vsk
