// The one table of svxcard's subcommands. A new command adds a row here and its handler in
// cmd_<name>.cpp.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace svxcard {

namespace {

// Help prints the rows in this order, and findCommand returns the first row whose name matches
// exactly, so a second row with the same name could never be reached. The arguments text is what
// usageError prints after the name, and the handler receives only the arguments that follow the
// command's name.
const Command kCommands[] = {
    {"eval", "EXPRESSION [TAG=VALUE ...]",
     "compile and evaluate a dialog expression with the given tag values, print the result", runEval},
    {"box", "cmd --port PORT TEXT... | identify --port PORT [--json] | version --port PORT | find [--port PORT] [--type RS232|USB|Converter] [--auto] [--json]",
     "send each text (a carriage return is added) to the card box and print each answer; identify the card; print the box version; "
     "find the box on one port (--port and --type, else the settings) or, with --auto, on every port that opens, as RS232 and then USB",
     runBox},
    {"compress", "IN OUT", "compress a file into the stream form of the Viking designs", runCompress},
    {"expand", "IN OUT", "expand a compressed stream of the Viking designs into a file", runExpand},
    {"info", "FILE... [--json]", "print the type, version, information items and colours of design files", runDesignInfo},
    {"convert", "IN OUT.huc|OUT.pec|OUT.pes [--rotate] [--card-image] [--overwrite] | IN OUT.dst|tap|exp|emd|jef|sew|shv [--hoop W*H] [--rotate|--no-rotate] [--design N] [--overwrite]",
     "convert a design into a HUC file, a PEC file, a PES file, a card's PES image (svxcard convert --help) or a machine format", runDesignConvert},
    {"pes", "split IN.pes OUTBASE [--overwrite] | join IN.pes OUT.pec [--overwrite]",
     "take the designs of a PES file apart into numbered PEC files, or join them into one PEC file", runPes},
    {"thumbnail", "DESIGN[,INDEX] OUT.bmp|OUT.png [--overwrite]", "write the PEC thumbnail of a design as a BMP or PNG file", runThumbnail},
    {"render", "DESIGN[,N] OUT.bmp|OUT.png [--size PX] [--pen 0-5] [--background R,G,B|none] [--show-jumps] [--plain] [--overwrite]",
     "draw a design from its stitches: the 200 x 200 preview bitmap, or a PNG of any size (anti-aliased unless --plain)", runRender},
    {"unpack", "PACK.phc|PACK.phb|PACK.phd DIR [--overwrite]",
     "write each design of a PHC, PHB or PHD pack into DIR as a PEC file named by its offset in the pack", runUnpack},
    {"list", "DIR [--pattern \"*.pes;*.pec\"] [--json]",
     "the design files of a folder as the file list shows them: patterns without regard to case, by name within each pattern", runList},
    {"props", "DESIGN [--json] [--to-pec] [--chart] [--header] [--set-area W H]",
     "the properties of a design; save it as PEC, write its thread chart, show its header fields, set its design area (0.1 mm)", runProps},
    {"catalog", "DIR [--title T] [--open]", "write the HTML catalogue of the designs of a folder into DIR/Catalog/index.htm", runCatalog},
    {"sheet", "DESIGN [--out DIR] [--title T] [--open]", "write the HTML design sheet of a design: picture, colour table, block pictures", runSheet},
    {"media", "copy --media N --to DIR [--hoop W*H] [--rotate|--no-rotate] FILES...",
     "copy designs to a medium (a folder) in a machine's layout: 1 PES, 2 Viking menus, 3 EXP, 4 and 5 JEF, 6 DST, "
     "7 EMD pages, 8 TAP, 9 and others the files unchanged; each row and its result printed", runMedia},
    {"card", "compile|size|decode|write|read|erase ...",
     "compile designs into a card image file, measure them, or decode a card image into design files; write, read or erase a card through the box", runCard},
};

}  // namespace

// commandCount is taken from the array's size, so adding a row to kCommands needs no other change
// for help or lookup to see it.
const Command* commands() { return kCommands; }
int commandCount() { return int(sizeof kCommands / sizeof kCommands[0]); }

// A linear, case-sensitive search over the table. It returns nullptr for an unknown name, which
// main reports as exit status 2. Callers that look up their own row, such as
// findCommand("thumbnail"), dereference the result, so that name must stay in the table as
// written.
const Command* findCommand(const char* name) {
  for (const Command& c : kCommands)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

// Each argument is compared with every option name. A flag option sets its bool, and a text option
// takes the next argument whole, even one that starts with '-'. For example, {"--title", "T", "d"}
// fills the title with "T" and leaves others as {"d"}.
bool parseOptions(const char* command, int argc, char** argv, const std::vector<Option>& options,
                  std::vector<std::string>* others) {
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    const Option* found = nullptr;
    for (const Option& o : options)
      if (std::strcmp(o.name, a) == 0) found = &o;
    bool ok = true;
    // A row with both flag and text set is treated as a flag. A text option in last place has no
    // value and fails.
    if (found && found->flag) *found->flag = true;
    else if (found && i + 1 < argc) *found->text = argv[++i];
    else if (found || (a[0] == '-' && a[1] != '\0')) ok = false;
    else others->push_back(a);
    if (!ok) {
      std::fprintf(stderr, "svxcard %s: bad option '%s'\n", command, a);
      return false;
    }
  }
  return true;
}

// Handlers return this value directly, so a wrong argument count ends the command with kExitUsage
// (2).
int usageError(const Command& command) {
  std::fprintf(stderr, "usage: svxcard %s %s\n", command.name, command.arguments);
  return kExitUsage;
}

}  // namespace svxcard
