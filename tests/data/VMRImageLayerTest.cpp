// Parameter image layers: what they read from their parameter text, the names of the item tree,
// and how the objects depending on a layer learn that it changed or went away.

#include "data/VMRImageLayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace vsk {
namespace {

class TTestLayer : public TVMRImageLayer {
 public:
  using TVMRImageLayer::TVMRImageLayer;
  double GetPixels(int32_t, int32_t) override { return 0; }
};

// Records what it is told in a shared journal; `OnCleanUp` may act on the list meanwhile.
class TWatcher : public TCallerSubclass {
 public:
  TWatcher(TVMRImageLayer* layer, const void* owner, std::string name, std::vector<std::string>& journal)
      : TCallerSubclass(layer, owner), FName(std::move(name)), FJournal(journal) {}
  ~TWatcher() override { FJournal.push_back(FName + " destroyed"); }
  void CleanUp(TVMRImageLayer*) override {
    FJournal.push_back(FName + " clean-up");
    if (OnCleanUp) OnCleanUp();
  }
  void Refresh(TVMRImageLayer*) override { FJournal.push_back(FName + " refresh"); }
  std::function<void()> OnCleanUp;

 private:
  std::string FName;
  std::vector<std::string>& FJournal;
};

// By address, so that it can be asked of a layer that is gone.
int32_t EventsOf(std::uintptr_t layer) {
  int32_t count = 0;
  for (int32_t i = 0; i < CleanupEvents()->Count(); ++i)
    count += reinterpret_cast<std::uintptr_t>(CleanupEvents()->Event(i).FSender) == layer;
  return count;
}
int32_t EventsOf(const TVMRImageLayer* layer) {
  return EventsOf(reinterpret_cast<std::uintptr_t>(layer));
}

TEST(VMRImageLayerTest, TheParameterTextGivesUnitDigitsAndOrderOfMagnitude) {
  struct Case {
    const char* Text;
    const char* Unit;
    int32_t Digits;
    double OrderOfMagnitude;
    const char* ParName;
  };
  const Case cases[] = {
      {"Lifetime [ns] 0.00oom-9", "ns", 2, static_cast<float>(1e-9), "Lifetime "},
      {"Lifetime [ns] 0.00 oom-9", "ns", 3, static_cast<float>(1e-9), "Lifetime "},  // the blank counts
      {"Counts [cts] 0", "cts", 0, 1, "Counts "},
      {"Rate [ kHz ] 0.0oom3", "kHz", 1, 1000, "Rate "},
      {"Plain 0.000", "Plain 0.000", 3, 1, "Plain 0.000"},  // no brackets: the whole text is the unit
      {"Donor@Efficiency [%] 0.0", "%", 1, 1, "Donor@Efficiency "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TTestLayer layer(c.Text);
    EXPECT_EQ(layer.ParUnit(), c.Unit);
    EXPECT_EQ(layer.Digits(), c.Digits);
    EXPECT_EQ(layer.OrderOfMagnitude(), c.OrderOfMagnitude);
    EXPECT_EQ(layer.GetIdent(), c.Text);
    EXPECT_EQ(layer.GetParName(), c.ParName);
    EXPECT_EQ(layer.GUID().size(), 38u);
  }
  EXPECT_EQ(TTestLayer("Donor@Efficiency [%] 0.0").GetDisplayName(), "Efficiency ");
  EXPECT_EQ(TTestLayer("Counts [cts] 0").GetDisplayName(), "Counts ");
  EXPECT_NE(TTestLayer("A [s] 0").GUID(), TTestLayer("A [s] 0").GUID());
  EXPECT_THROW(TTestLayer("Lifetime [ns] 0.0oomx"), EConvertError);
}

TEST(VMRImageLayerTest, ItemNamesFollowTheIdentifier) {
  TTestLayer formula("A\\B\\**/x");
  EXPECT_EQ(formula.GetName(), "x");
  EXPECT_EQ(formula.GetPath(), "A\\B");
  EXPECT_TRUE(formula.GetNoFormula());
  TTestLayer plain("A\\*y");
  EXPECT_EQ(plain.GetName(), "y");
  EXPECT_FALSE(plain.GetNoFormula());
  EXPECT_EQ(TTestLayer("y").GetPath(), "");

  TAbstractVMRDragInfo root("Root");
  EXPECT_EQ(root.Add(std::make_unique<TAbstractVMRDragInfo>("First")), 0);
  auto child = std::make_unique<TTestLayer>("Root\\Second [s] 0");
  TTestLayer* second = child.get();
  EXPECT_EQ(root.Add(std::move(child)), 1);
  EXPECT_EQ(root.GetMetaDataCount(), 2);
  EXPECT_EQ(root.GetMetaData(1), second);
  EXPECT_EQ(second->GetRoot(), &root);
  EXPECT_THROW(root.GetMetaData(2), std::out_of_range);
}

TEST(VMRImageLayerTest, DependantsHearOfChangesAndOfTheEnd) {
  std::vector<std::string> journal;
  const int owner = 0, otherOwner = 0;
  auto layer = std::make_unique<TTestLayer>("Lifetime [ns] 0.00");
  NewCallerSubclass<TWatcher>(layer.get(), &owner, "a", journal);
  NewCallerSubclass<TWatcher>(layer.get(), &otherOwner, "b", journal);
  EXPECT_TRUE(TCallerSubclass::TestExists(layer.get(), &owner));
  EXPECT_FALSE(TCallerSubclass::TestExists(layer.get(), &journal));

  layer->Refresh();
  EXPECT_EQ(journal, (std::vector<std::string>{"a refresh", "b refresh"}));
  journal.clear();

  const auto watched = reinterpret_cast<std::uintptr_t>(layer.get());
  layer.reset();
  EXPECT_EQ(journal, (std::vector<std::string>{"a clean-up", "b clean-up", "b destroyed", "a destroyed"}));
  EXPECT_EQ(EventsOf(watched), 0);
}

TEST(VMRImageLayerTest, DependantsMayChangeTheListWhileBeingToldOfTheEnd) {
  std::vector<std::string> journal;
  const int owner = 0, laterOwner = 0;
  auto layer = std::make_unique<TTestLayer>("Lifetime [ns] 0.00");
  auto* first = NewCallerSubclass<TWatcher>(layer.get(), &owner, "first", journal);
  NewCallerSubclass<TWatcher>(layer.get(), &laterOwner, "later", journal);
  // The first one's clean-up destroys the later one, which is then not called.
  first->OnCleanUp = [&] { TCallerSubclass::RemoveByOwner(&laterOwner); };
  layer.reset();
  EXPECT_EQ(journal, (std::vector<std::string>{"first clean-up", "later destroyed", "first destroyed"}));
  EXPECT_EQ(CleanupEvents()->Count(), 0);

  // A dependant destroyed by its owner leaves the list without being destroyed twice.
  auto other = std::make_unique<TTestLayer>("Counts [cts] 0");
  NewCallerSubclass<TWatcher>(other.get(), &owner, "gone", journal);
  journal.clear();
  TCallerSubclass::RemoveByOwner(&owner);
  EXPECT_EQ(journal, (std::vector<std::string>{"gone destroyed"}));
  EXPECT_EQ(EventsOf(other.get()), 0);
}

TEST(VMRImageLayerTest, DestroyingAChildTellsTheDependantsOfItsRootLayer) {
  std::vector<std::string> journal;
  const int owner = 0;
  TTestLayer root("Root [s] 0");
  auto child = std::make_unique<TTestLayer>("Root\\Child [s] 0");
  TTestLayer* childLayer = child.get();
  root.Add(std::move(child));
  NewCallerSubclass<TWatcher>(&root, &owner, "root", journal);
  NewCallerSubclass<TWatcher>(childLayer, &owner, "child", journal);
  root.Clear();
  // The child's own dependant is destroyed with its event, without a clean-up call.
  EXPECT_EQ(journal, (std::vector<std::string>{"root clean-up", "child destroyed"}));
  EXPECT_EQ(EventsOf(&root), 1);
  TCallerSubclass::RemoveByOwner(&owner);
  EXPECT_EQ(CleanupEvents()->Count(), 0);
}

}  // namespace
}  // namespace vsk
