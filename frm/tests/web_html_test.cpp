// The browser form of dialogs on strings: every control kind, states, and texts from items
// escaped wherever they land (element text and attribute values).
#include <gtest/gtest.h>

#include "frm.h"
#include "web_html.h"

using frm::ControlView;

namespace {

// The index is always 4, so with dialog 7 ids come out "c-7-4" and picture addresses
// "d=7&c=4&r=<row>".
ControlView control(int kind, const char* tag, const char* label, const char* value) {
  ControlView c;
  c.index = 4;
  c.kind = kind;
  c.tag = tag;
  c.label = label;
  c.value = value;
  return c;
}

TEST(WebHtml, EveryControlKind) {
  ControlView list = control(FRM_KIND_LIST, "Files", "Files", "");
  list.rows = {"rose.pes", "lily.pes"};
  // Selection 1 marks the second row with class "selected".
  list.selection = 1;
  ControlView bar = control(FRM_KIND_PROGRESS, "Bar", "", "42");
  bar.status = "write 01 00 00";
  // An empty progress value is drawn as value="0".
  ControlView blank = control(FRM_KIND_PROGRESS, "Bar", "", "");
  struct Case {
    ControlView c;
    const char* html;
  } cases[] = {
      {control(FRM_KIND_BUTTON, "Write", "Write card", ""),
       R"(<div class="ctl ctl-button" id="c-7-4" data-index="4" data-tag="Write">)"
       R"(<button type="button" data-act="press">Write card</button></div>)"},
      {control(FRM_KIND_FIELD, "Name", "Name", "rose"),
       R"(<div class="ctl ctl-field" id="c-7-4" data-index="4" data-tag="Name">)"
       R"(<label>Name <input type="text" data-act="set" value="rose"></label></div>)"},
      {control(FRM_KIND_STATIC, "Status", "", "29F040"),
       R"(<div class="ctl ctl-static" id="c-7-4" data-index="4" data-tag="Status"><p>29F040</p></div>)"},
      {list,
       R"(<div class="ctl ctl-list" id="c-7-4" data-index="4" data-tag="Files"><div class="caption">Files</div>)"
       R"(<ol class="rows"><li data-act="select" data-row="0"><img class="picture" alt="" data-picture="d=7&amp;c=4&amp;r=0">)"
       R"(<span>rose.pes</span></li><li data-act="select" data-row="1" class="selected"><img class="picture" alt="" )"
       R"(data-picture="d=7&amp;c=4&amp;r=1"><span>lily.pes</span></li></ol></div>)"},
      {bar,
       R"(<div class="ctl ctl-progress" id="c-7-4" data-index="4" data-tag="Bar"><progress max="100" value="42">)"
       R"(</progress><span class="status">write 01 00 00</span></div>)"},
      {blank,
       R"(<div class="ctl ctl-progress" id="c-7-4" data-index="4" data-tag="Bar"><progress max="100" value="0">)"
       R"(</progress><span class="status"></span></div>)"},
      {control(FRM_KIND_ANIMATION, "Busy", "", "working"),
       R"(<div class="ctl ctl-animation" id="c-7-4" data-index="4" data-tag="Busy">)"
       R"(<div class="busy" role="status">working</div></div>)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c.tag + " kind " + std::to_string(k.c.kind));
    // Each control is rendered for dialog handle 7.
    EXPECT_EQ(frm::controlHtml(7, k.c), k.html);
  }
}

TEST(WebHtml, StatesOfControls) {
  ControlView greyed = control(FRM_KIND_BUTTON, "Erase", "Erase", "");
  // Each variant changes one or two flags from the helper's defaults, and each case checks only
  // the fragment that flag produces.
  greyed.enabled = false;
  ControlView runner = control(FRM_KIND_BUTTON, "hRun", "hRun", "");
  runner.visible = false;
  ControlView exit = control(FRM_KIND_BUTTON, "Exit", "Exit", "");
  exit.isDefault = true;
  ControlView bad = control(FRM_KIND_FIELD, "Size", "Size", "x");
  bad.invalid = true;
  bad.readOnly = true;
  ControlView off = control(FRM_KIND_FIELD, "Size", "Size", "");
  off.enabled = false;
  ControlView list = control(FRM_KIND_TABLE, "Files", "Files", "");
  list.enabled = false;
  struct Case {
    ControlView c;
    const char* part;
  } cases[] = {
      {greyed, R"(<button type="button" data-act="press" disabled>)"},
      {runner, R"(data-tag="hRun" hidden>)"},
      {exit, R"(<button type="button" data-act="press" class="default">Exit</button>)"},
      {bad, R"(value="x" readonly aria-invalid="true">)"},
      {off, R"(value="" disabled>)"},
      {list, R"(<ol class="rows" aria-disabled="true">)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.part);
    // The fragment check allows the rest of the markup to vary; the whole html is printed on
    // failure.
    EXPECT_NE(frm::controlHtml(1, k.c).find(k.part), std::string::npos) << frm::controlHtml(1, k.c);
  }
}

TEST(WebHtml, TextsFromItemsAreEscapedEverywhere) {
  // Holds markup, double and single quotes, an ampersand and a control character. The control
  // character comes out as &#xFFFD;.
  const std::string evil = "<script>alert(\"x\")</script>&'\x01";
  const std::string safe = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;&#xFFFD;";
  EXPECT_EQ(frm::escapeHtml(evil), safe);
  ControlView field = control(FRM_KIND_FIELD, evil.c_str(), evil.c_str(), evil.c_str());
  ControlView list = control(FRM_KIND_LIST, "L", evil.c_str(), "");
  list.rows = {evil};
  ControlView bar = control(FRM_KIND_PROGRESS, "B", "", evil.c_str());
  bar.status = evil;
  frm::DialogView d;
  d.handle = 9;
  d.key = "SvxRes|" + evil;
  d.title = evil;
  // Every spot where item text lands gets the same hostile string.
  d.controls = {field, list, bar, control(FRM_KIND_BUTTON, "B", evil.c_str(), ""),
                control(FRM_KIND_STATIC, "S", "", evil.c_str())};
  const std::string html = frm::dialogHtml(d);
  // None of the raw markup, quotes or control character may survive anywhere in the page.
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_EQ(html.find('\x01'), std::string::npos);
  EXPECT_EQ(html.find("\"x\""), std::string::npos);
  // title, key, field tag, label and value, list caption and row, bar value and status, button, static
  size_t count = 0;
  // Each search restarts one past the last hit, counting every occurrence of the escaped form: 11
  // places in all.
  for (size_t at = html.find(safe); at != std::string::npos; at = html.find(safe, at + 1)) ++count;
  EXPECT_EQ(count, 11u) << html;
}

TEST(WebHtml, DialogHoldsItsControlsInOrder) {
  frm::DialogView d;
  d.handle = 3;
  d.key = "SvxRes|CardBox";
  d.title = "Card box";
  d.controls = {control(FRM_KIND_STATIC, "Status", "", "ready"), control(FRM_KIND_BUTTON, "Cancel", "Cancel", "")};
  d.controls[1].index = 1;
  d.controls[0].index = 0;
  // A dialog is a section with its handle and key, the title in h2, and each control's own html
  // joined in vector order.
  EXPECT_EQ(frm::dialogHtml(d),
            R"(<section class="dialog" id="d-3" data-dialog="3" data-key="SvxRes|CardBox"><h2>Card box</h2>)"
            R"(<div class="controls">)" +
                frm::controlHtml(3, d.controls[0]) + frm::controlHtml(3, d.controls[1]) + "</div></section>");
}

}  // namespace
