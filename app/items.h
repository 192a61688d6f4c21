// The item tags and queue names that cross module boundaries, each written once with who writes
// it and who reads it. The spelling of every tag is part of the contract with stored collections
// and the dialogs' resources, so it never changes here.
#pragma once

namespace items {

// ---- Card job (the card dialog's data collection) ----
// Chip type: written by the identify answer (link) and the card dialogs; read by cardops and cli.
constexpr const char* kType = "Type";
// Machine family number: written by frame (settings) and the cli; read by cards and cardops.
constexpr const char* kMake = "Make";
// Live-buffer token of the image to write: written by cards (compile) and cardops (erase); read by
// the write runner (cardops).
constexpr const char* kCardImage = "_pCardData_";
// Live card-data token of an image read: written by cardops (read runner, analyse); read by the
// card decoders (cards).
constexpr const char* kCardData = "_carddata_";
// Status line of a dialog: written by link (runners, finder) and cardops; read by the dialogs and cli.
constexpr const char* kStatus = "_Status";
// Stitches of a compile or decode: written by cards; read by cardops and cli.
constexpr const char* kStitches = "nStitches";
// Designs decoded from a card: written by cards (decoders) and cardops; read by cardops and cli.
constexpr const char* kPatterns = "nPats";
// Bytes of the image to write: written by cards (compile) and cardops (erase); read by cardops.
constexpr const char* kCardSize = "CardSize";
// Design files to put on a card, column 0 a path: written by the dialogs and cli; read by cards.
constexpr const char* kDesignTable = "PESTable";
// Folder and name prefix of decoded files: written by frame (settings), cardops and cli; read by
// cards (decoders).
constexpr const char* kReadDirectory = "ReadDirectory";
constexpr const char* kPrefix = "Prefix";
// Answer of a card read (a decode result): written by cardops (read runner); read by cli.
constexpr const char* kCardAnswer = "_CardAnswer_";
// Set to 1 when a card write or erase failed: written by cardops (write runner); read by cli.
constexpr const char* kCardFailed = "_CardFailed_";
// Percent done of a card operation: written by cardops; read by the progress line and dialogs.
constexpr const char* kProgress = "_Progress";

// ---- Box identification (link's identify answer) ----
// Whether a card sits in the box and what it is: written by link (identify); read by cardops and cli.
constexpr const char* kCardDetect = "CardDetect";
constexpr const char* kCardType = "CardType";
// Whether the card can be written again: written by link (identify); read by cli.
constexpr const char* kRewritable = "Rewritable";
// Project named in block 0: written by link (identify) and cards (its dialog); read by cards and cli.
constexpr const char* kProject = "Project";
// Row of the card chosen in the box: written and read by link's box procedures and the dialogs.
constexpr const char* kCardIndex = "CardIndex";

// ---- Application collection ----
// Chunk size for box transfers: written by frame (settings); read by link and cli.
constexpr const char* kBufferSize = "BufferSize";

// ---- Design writers (the collection of a writer call) ----
// Hoop the design must fit, "W*H" in millimetres: written by frame (settings) and cli; read by
// design (the hoop check).
constexpr const char* kHoopSize = "Size";
// Type code of a design passed as an image: written by its caller (cards, cli); read by design.
constexpr const char* kDesignType = "DesignType";
// Answer to the question of turning a design that fits the hoop only turned (1 turn, 0 do not);
// absent, the question is asked: written by cli; read by design (the writer frame).
constexpr const char* kRotateAnswer = "RotateAnswer";
// 1 when the writer may replace an existing output: written by cli and cardops; read by design.
constexpr const char* kOverwrite = "Overwrite";

// ---- Message queues ----
// Box commands to the communication thread: posted by link's runners and cli; read by commthread.
constexpr const char* kLinkQueue = "Svx";
// Answers of the communication thread: posted by commthread; read by link's runners and cli.
constexpr const char* kReplyQueue = "Stevanox";
// Wakes the communication thread when bytes arrive: posted by its port watcher; read by commthread.
constexpr const char* kArrivalQueue = "CommThread";

}  // namespace items
