// svxcard props DESIGN [--json] [--to-pec] [--chart] [--header] [--set-area W H]: what the
// properties dialog shows of a design, and its buttons: save as PEC, the thread chart, the header
// fields, a new design area (tenths of a millimetre).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "frame/properties.h"
#include "quib_cpp.h"

namespace svxcard {

namespace {

// Width and height are filled only with --set-area and stay 0 otherwise.
struct PropsArgs {
  bool json = false, toPec = false, chart = false, header = false, setArea = false;
  std::string design;
  int32_t width = 0, height = 0;
};

// Accepts 1 to 32767 with nothing after the digits, so "0", "40000" and "12x" all fail.
bool number(const std::string& text, int32_t* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 1 || v > 32767) return false;
  *out = int32_t(v);
  return true;
}

// The first positional is the design. With --set-area, exactly two more follow as W and H, as in
// "props d.pes --set-area 1000 800"; without it, only the design may be given.
bool parse(int argc, char** argv, PropsArgs* a) {
  std::vector<std::string> rest;
  bool json = false, toPec = false, chart = false, header = false, setArea = false;
  const std::vector<Option> options = {{"--json", nullptr, &json},     {"--to-pec", nullptr, &toPec},
                                       {"--chart", nullptr, &chart},   {"--header", nullptr, &header},
                                       {"--set-area", nullptr, &setArea}};
  if (!parseOptions("props", argc, argv, options, &rest)) return false;
  a->json = json, a->toPec = toPec, a->chart = chart, a->header = header, a->setArea = setArea;
  if (rest.size() != (a->setArea ? 3u : 1u)) return false;
  a->design = rest[0];
  return !a->setArea || (number(rest[1], &a->width) && number(rest[2], &a->height));
}

// The items of the dialog, in its order; colours after them.
nlohmann::json itemsOf(HQUIB props) {
  // Only the extent items the collection actually holds are kept, so a design without one simply
  // lacks that key.
  nlohmann::json items = nlohmann::json::object();
  for (const char* tag : svx::frame::kExtentItems)
    if (quibGetType(props, tag)) items[tag] = quibGetNumeric(props, tag);
  nlohmann::json colours = nlohmann::json::array();
  // Colours are read as Color0, Color1 and so on until the first tag that is missing, so a gap
  // ends the list.
  for (int k = 0;; ++k) {
    const std::string tag = "Color" + std::to_string(k);
    if (!quibGetType(props, tag.c_str())) break;
    colours.push_back(quib::ItemText(props, tag.c_str()));
  }
  items["colours"] = colours;
  return items;
}

void print(const nlohmann::json& out, bool json) {
  if (json) {
    std::printf("%s\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return;
  }
  // Plain output prints one line per key. Strings are printed bare and everything else as JSON
  // text. nlohmann::json keeps object keys sorted, so lines come out in key order, not insertion
  // order.
  for (const auto& [key, value] : out.items())
    std::printf("%s: %s\n", key.c_str(), value.is_string() ? value.get<std::string>().c_str() : value.dump().c_str());
}

// Returns false so a caller can write ok = fail(...), recording the failure and carrying on with
// the next step.
bool fail(const std::string& design, const std::string& why) {
  std::fprintf(stderr, "svxcard props: '%s': %s\n", design.c_str(), why.c_str());
  return false;
}

}  // namespace

int runProps(int argc, char** argv) {
  PropsArgs a;
  if (!parse(argc, argv, &a)) return usageError(*findCommand("props"));
  bool ok = true;
  std::string why, made;
  nlohmann::json out = {{"file", a.design}};
  // The area is written before the properties are read, so the items shown are those read after
  // the write.
  if (a.setArea) {
    if (svx::frame::SetDesignArea(a.design, a.width, a.height, &why)) out["area"] = "written";
    else ok = fail(a.design, why);
  }
  auto props = quib::Open("Properties");
  // This is false when the collection did not open as well as when the design could not be filled
  // in. The items are still added either way.
  out["readable"] = props && svx::frame::FillDesignProperties(props, a.design);
  if (!out["readable"].get<bool>()) ok = fail(a.design, "the design cannot be read");
  out["items"] = itemsOf(props);
  if (a.toPec) {
    if (svx::frame::SaveDesignAsPec(a.design, &made, &why)) out["pec"] = made;
    else ok = fail(a.design, why);
  }
  if (a.chart) {
    if (svx::frame::WriteDesignChart(a.design, &made, &why)) out["chart"] = made;
    else ok = fail(a.design, why);
  }
  if (a.header) {
    std::vector<std::pair<std::string, std::string>> fields;
    // On failure, whatever fields were gathered are still reported, possibly none.
    if (!svx::frame::DesignHeaderFields(a.design, &fields, &why)) ok = fail(a.design, why);
    nlohmann::json header = nlohmann::json::array();
    for (const auto& f : fields) header.push_back({{"field", f.first}, {"value", f.second}});
    out["header"] = header;
  }
  print(out, a.json);
  // Every requested step is tried even after an earlier one fails. The status is a failure if any
  // step failed.
  return ok ? kExitOk : kExitFailed;
}

}  // namespace svxcard
