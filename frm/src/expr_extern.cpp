// External functions of dialog expressions. A compiled expression that calls them holds the
// default package's module from compile until frmEvalFree. The functions found live in a
// process table; the compiled form only keeps a slot number and generation, so a damaged or
// stale workspace can never make the evaluator call through a stray pointer.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "expr.h"

namespace frmexpr {

struct ExternSet {
  FRMEVALEXTERNALS hook{};
  bool acquired = false;
  void* module = nullptr;
  std::vector<std::string> names;
  std::vector<FRMEVALFUNC> functions;
};

namespace {

struct Slot {
  std::unique_ptr<ExternSet> set;
  uint32_t generation = 0;
};

std::mutex g_lock;
FRMEVALEXTERNALS g_hook{};  // all null: every external name is unknown
std::vector<Slot> g_slots;

void releaseModule(ExternSet* set) {
  if (set->module && set->hook.release) set->hook.release(set->hook.context, set->module);
  set->module = nullptr;
}

// The slot a compiled form names, or null when it is out of range or was released.
Slot* findSlot(uint32_t slot, uint32_t generation) {
  if (slot == 0 || slot > g_slots.size()) return nullptr;
  Slot& s = g_slots[slot - 1];
  return s.set && s.generation == generation ? &s : nullptr;
}

}  // namespace

ExternSet* externBegin() {
  auto* set = new ExternSet;
  std::lock_guard<std::mutex> guard(g_lock);
  set->hook = g_hook;
  return set;
}

int externFind(ExternSet* set, const std::string& name) {
  for (size_t i = 0; i < set->names.size(); ++i)
    if (set->names[i] == name) return int(i);
  const FRMEVALEXTERNALS& h = set->hook;
  if (!set->acquired) {  // the module is loaded once per compiled expression
    set->acquired = true;
    set->module = h.acquire ? h.acquire(h.context) : nullptr;
  }
  if (!set->module || !h.lookup) return -1;
  std::string decorated = "_" + name + "@8";
  FRMEVALFUNC fn = h.lookup(h.context, set->module, decorated.c_str());
  if (!fn) return -1;
  set->names.push_back(name);
  set->functions.push_back(fn);
  return int(set->functions.size() - 1);
}

bool externEmpty(const ExternSet* set) { return set->functions.empty(); }

void externRegister(ExternSet* set, uint32_t* slot, uint32_t* generation) {
  std::lock_guard<std::mutex> guard(g_lock);
  size_t i = 0;
  while (i < g_slots.size() && g_slots[i].set) ++i;
  if (i == g_slots.size()) g_slots.emplace_back();
  Slot& s = g_slots[i];
  s.set.reset(set);
  s.generation += 1;
  *slot = uint32_t(i + 1);
  *generation = s.generation;
}

void externDiscard(ExternSet* set) {
  releaseModule(set);
  delete set;
}

FRMEVALFUNC externFunction(uint32_t slot, uint32_t generation, uint32_t index) {
  std::lock_guard<std::mutex> guard(g_lock);
  Slot* s = findSlot(slot, generation);
  return s && index < s->set->functions.size() ? s->set->functions[index] : nullptr;
}

void externRelease(uint32_t slot, uint32_t generation) {
  std::unique_ptr<ExternSet> set;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    Slot* s = findSlot(slot, generation);
    if (!s) return;
    set = std::move(s->set);
    s->generation += 1;  // copies of the workspace now find nothing
  }
  releaseModule(set.get());
}

}  // namespace frmexpr

extern "C" void frmSetEvalExternals(const FRMEVALEXTERNALS* externals) {
  std::lock_guard<std::mutex> guard(frmexpr::g_lock);
  frmexpr::g_hook = externals ? *externals : FRMEVALEXTERNALS{};
}
