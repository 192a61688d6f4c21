/* frm32: the dialog manager. Runs data-driven dialogs, calls procedures by name, shows
 * messages, and compiles and evaluates the small expressions that dialog definitions attach
 * to their controls. Every operation returns an integer code; nothing throws. */
#ifndef FRM_H
#define FRM_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "quib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Procedures and dialogs ---- */

typedef uint32_t FRMWND; /* a window of the platform layer; 0 = none */
typedef uint32_t FRMDLG; /* a running dialog, as its control callbacks receive it */

/* A procedure: an exported C function found by name at run time. argv[0] is the full name
 * ("=Name" or "pkg|Name"), argv[1..argc-1] the arguments, argv[argc] is NULL. Result: 1 done,
 * 2 cancelled, 0 or -1 failed, -2 keeps a calling dialog open. On this platform the exported
 * symbol is the plain procedure name; the lookup tries the name as written in the command,
 * then in upper case, then in lower case. */
typedef int32_t (*FRMPROCEDURE)(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

/* Calls a procedure by its command text: "=Name args" (the running program), "pkg|Name args"
 * (the package's shared object), "|Name args" (the default package), "Name args" (the calling
 * dialog's package, or the program outside dialogs). Arguments are separated by spaces; one
 * that begins with a quote runs to the next quote of that kind. Result: the procedure's, or -1
 * (reported in a message box) for an unacceptable command, a module or entry point not found,
 * or no base window. */
int32_t frmDoProcedure(FRMWND owner, const char* command, HQUIB temp, HQUIB data);

/* Runs the dialog named by path ("SvxRes|Name" plus optional quoted arguments; empty: the
 * "_dialogpath" item of temp) on the two collections. Result: the identifier of the control
 * that ended it (1 OK, 2 Cancel), or -1 when it could not be run. */
int32_t frmDoDialog(FRMWND owner, const char* path, HQUIB temp, HQUIB data);

/* Facts of a running dialog: 1 data collection, 2 temporary collection, 3 the dialog's window,
 * 4 its base window. 0 for another value or a bad handle. */
uint32_t frmGetInfo(FRMDLG dlg, int32_t what);

/* Base windows, under which procedures and dialogs run (dialogs nest at most 8 deep in one). */
FRMWND frmCreateBaseWnd(FRMWND owner, const char* title, HQUIB temp);
void frmDestroyBaseWnd(FRMWND base);

/* Presentation. Every dialog and message box goes to the current presenter; the batch
 * presenter without a script is the default. A batch script (format in docs/dialogs.md)
 * drives dialogs by their path; what is shown is kept in a record and, with echo set, printed
 * to stderr. Results: 1, or 0 when the script has an error (the presenter is then unchanged;
 * with echo set the error is printed to stderr). */
int32_t frmUseBatchPresenter(const char* script, int32_t echo);
int32_t frmUseBatchScriptFile(const char* path, int32_t echo);
int32_t frmUseTerminalPresenter(void);
/* The batch record, one line per event, copied by the copy rule; result: full length + 1. */
uint32_t frmBatchRecord(char* buffer, uint32_t size);
void frmBatchClearRecord(void);

/* The web presenter: the dialogs as one page in a browser on this computer. It listens on
 * 127.0.0.1 only; the address it gives carries a random token that every request must show.
 * The application lends it three functions (each may be NULL); they run on the server's
 * threads, so they must not show messages. */
typedef struct FRMWEBOPTIONS {
  uint16_t port;      /* 0: any free port */
  uint32_t maxUpload; /* largest file a person may add, in bytes; 0: 16 MiB */
  /* A PNG picture of the design file at path: 1 with *png (malloc'd, freed by the caller) and
   * *size set, 0 when it has none. */
  int32_t (*picture)(const char* path, uint8_t** png, uint32_t* size);
  /* Runs on the dialog thread: a file the person added now lies at path (a name of ours with
   * the extension sent); adds it to the data collection. 1 done, 0 refused (the file is removed). */
  int32_t (*added)(HQUIB data, const char* path);
  /* The design files to show as pictures under the first dialog: paths separated by line feeds,
   * malloc'd (freed by the caller), or NULL. */
  char* (*gallery)(HQUIB data);
} FRMWEBOPTIONS;
/* Starts the server and makes the web presenter current. 1 with the address copied by the copy
 * rule, 0 when the server could not start (the presenter is then unchanged). */
int32_t frmUseWebPresenter(const FRMWEBOPTIONS* options, char* address, uint32_t size);
/* Tells the page that the program has ended, stops the server and removes uploaded files. */
void frmStopWebPresenter(void);

/* ---- Control callbacks and the controls of a dialog ---- */

/* A control callback: dialog, message code, two parameters (pointer-wide, as buffers pass
 * through them). Messages it does not handle go to frmCtlDefProc with the same arguments. The
 * dialog definition names it; the symbol is looked up like a procedure's. Codes: */
typedef int32_t (*FRMCTLPROC)(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
enum {
  FRM_CREATE = 1,   /* the control is created */
  FRM_DESTROY = 2,  /* the control is destroyed */
  FRM_SHOWN = 3,    /* the dialog is shown */
  FRM_SETFOCUS = 5,
  FRM_KILLFOCUS = 6, /* also before a pushbutton's action */
  FRM_EVALUATE = 20, /* after a change: 1 valid, 0 invalid (default: the validity expression) */
  FRM_TEXTSET = 21,  /* p1 length, p2 buffer */
  FRM_SETTEXT = 22,  /* p1 length, p2 text: the default writes the bound item */
  FRM_GETTEXT = 23,  /* p1 size, p2 buffer: returns the text length */
  FRM_BTNSTATE = 30, /* returns 20 enabled, 21 greyed, 22 invisible */
  FRM_PRESSED = 31,  /* p1 1000, p2 the button's result; -2 ignore, -1 end with -1, 1 end */
  FRM_ACCESS = 32    /* bit 12 greyed, bit 13 invisible, bits 14/15 full, 0 unchanged */
};
enum { FRM_STATE_ENABLED = 20, FRM_STATE_GREYED = 21, FRM_STATE_INVISIBLE = 22 };
enum { FRM_ACCESS_INVISIBLE = 1, FRM_ACCESS_GREYED = 3, FRM_ACCESS_READONLY = 7, FRM_ACCESS_FULL = 15,
       FRM_ACCESS_ASK = 255 };
/* Control kinds (frmGetItemInfo what 1). */
enum { FRM_KIND_BUTTON = 1, FRM_KIND_FIELD = 2, FRM_KIND_STATIC = 3, FRM_KIND_LIST = 4,
       FRM_KIND_TABLE = 5, FRM_KIND_PROGRESS = 6, FRM_KIND_ANIMATION = 7 };
/* The index that means the control whose callback is running. */
#define FRM_CURRENT_CONTROL 4660

int32_t frmCtlDefProc(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
/* Chains a further callback behind the control's: frmCtlDefProc passes messages on to it
 * before the default handling. 1, or 0 for a bad dialog, index or proc. */
int32_t frmCtlSetParentProc(FRMDLG dlg, int32_t index, FRMCTLPROC proc);
/* Ends the dialog with a result; conclusion (may be NULL) becomes "_conclusion". */
void frmEndDialog(FRMDLG dlg, int32_t result, const char* conclusion);

int32_t frmGetIndexFromTag(FRMDLG dlg, const char* tag);
int32_t frmGetIndexFromId(FRMDLG dlg, int32_t id);
int32_t frmGetIndexFromHandle(FRMDLG dlg);
/* what 1 kind, 2 identifier, 3 state (buttons 20/21/22; other controls: bit 0 invalid, bit 1
 * third condition holds, bit 2 it fails, bit 3 fourth condition holds), 8 field selection
 * (start low 16 bits, length high 16 bits), 4096 window. -1 for a bad index or what. */
int32_t frmGetItemInfo(FRMDLG dlg, int32_t index, int32_t what);
/* The control's text by the copy rule; result: the text's length (also with no buffer). */
uint32_t frmGetItem(FRMDLG dlg, int32_t index, char* buffer, uint32_t size);
void frmSetItem(FRMDLG dlg, int32_t index, const char* text, int32_t length);
void frmTellItem(FRMDLG dlg, int32_t index);
int32_t frmSetAccess(FRMDLG dlg, int32_t index, int32_t access);
void* frmCtlMemAlloc(FRMDLG dlg, uint32_t size);
void* frmCtlMemRetrieve(FRMDLG dlg);
HTABLE frmGetTable(FRMDLG dlg, int32_t index);
int32_t frmTableGetSelection(FRMDLG dlg, int32_t index);
int32_t frmTableSetSelection(FRMDLG dlg, int32_t index, int32_t row);
/* "." reads the clipboard; else a table resource "<Name>.tbl" of the package (a 16-bit length
 * and a one-item collection image). A leading "?" keeps a missing one from being reported. */
HTABLE frmLoadTable(FRMDLG dlg, const char* name);
void frmBeep(void);

/* ---- Message boxes ---- */

/* Style: the platform's message box style bits (16 stop, 48 exclamation, 64 information; the
 * low four bits the buttons). Result: the identifier of the button chosen; -1 when owner is
 * given but is not a window. Titles of 256 characters or more and texts above 1,024 are
 * replaced by notes saying so. */
int32_t frmDoMessage(FRMWND owner, uint32_t style, const char* title, const char* text);
int32_t frmDoMessageFmt(FRMWND owner, uint32_t style, const char* title, const char* format, ...);
int32_t frmDoMessageVFmt(FRMWND owner, uint32_t style, const char* title, const char* format,
                         va_list args);
int32_t frmDoMessageSubst(FRMWND owner, uint32_t style, const char* title, const char* templ,
                          HQUIB collection);

/* Application side: texts by number from the string table of "SvxRes". A number is always a
 * string number; one with no string shows "(text %u missing)". A literal text goes through
 * FRMTEXTREF, never through a number. */
uint32_t frmLoadString(uint32_t number, char* buffer, uint32_t size); /* length, 0: none */
void* frmGetModuleHandle(const char* package);
int32_t frmDoMessageEx(FRMWND owner, uint32_t style, uint32_t titleNo, uint32_t textNo);
int32_t frmDoMessageEx4(FRMWND owner, uint32_t style, uint32_t titleNo, uint32_t text1,
                        uint32_t text2, uint32_t text3, uint32_t text4);
int32_t frmDoMessageFmtEx(FRMWND owner, uint32_t style, uint32_t titleNo, uint32_t formatNo, ...);
typedef struct FRMTEXTREF {
  uint32_t number;  /* a string number, used when text is NULL */
  const char* text; /* a literal text */
} FRMTEXTREF;
int32_t frmDoMessageExRef(FRMWND owner, uint32_t style, FRMTEXTREF title, FRMTEXTREF text);
int32_t frmGetField(FRMWND owner, const char* path, uint32_t textNo1, uint32_t textNo2,
                    const char* text3, const char* text4, HQUIB data);

/* ---- Dialog expressions ----
 * An expression is compiled once into a caller's workspace and evaluated whenever the values
 * of its tags change. The compiled form is self-contained bytes (it may be copied), except
 * that an expression calling external functions holds a reference on the default package's
 * module until frmEvalFree releases it. */

/* A printf-like function that receives compile and run-time error reports. */
typedef int (*FRMEVALPRINT)(const char* format, ...);

/* An external function: argument count (0 to 10) and their texts, followed by a NULL entry. */
typedef int32_t (*FRMEVALFUNC)(int32_t argc, const char** argv);

/* How external functions (names that are not built in) are found at compile time.
 * acquire takes the module of the default package (NULL: none can be had); lookup finds an
 * exported function in it by its decorated name ("_%s@%u" with the name and 8); release drops
 * the module again. Any member may be NULL, which makes every external name unknown. */
typedef struct FRMEVALEXTERNALS {
  void* (*acquire)(void* context);
  FRMEVALFUNC (*lookup)(void* context, void* module, const char* decoratedName);
  void (*release)(void* context, void* module);
  void* context;
} FRMEVALEXTERNALS;

/* Compiles an expression (only spaces counts as "1") into the workspace. Result: 0 when
 * compiled, -1 for a syntax error (reported), or the number of bytes needed when the
 * workspace is too small or absent with size 0. */
int32_t frmEvalCompile(const char* expression, void* workspace, uint32_t size);

/* The tag names of a compiled expression in order of first appearance, followed by a NULL
 * entry. The array lives in the workspace. NULL for a workspace that holds no expression. */
const char* const* frmEvalTags(void* compiled);

/* The number of tags of a compiled expression (0 to 10), -1 for a bad workspace. */
int32_t frmEvalTagCount(const void* compiled);

/* Evaluates with the tags' texts NUL-terminated and back to back in tag order; values NULL
 * means that no tag has a value. Any run-time error gives 0 (reported). */
int32_t frmEval(const void* compiled, const char* values);

/* As frmEval with one text per tag in tag order; a NULL entry (or an entry beyond count) is a
 * tag without a value. */
int32_t frmEvalV(const void* compiled, const char* const* values, int32_t count);

/* Releases what a compiled expression holds (the external functions' module). The workspace
 * then holds no expression. Safe to call more than once. */
void frmEvalFree(void* compiled);

/* Sets the function that receives error reports; NULL switches reports to it off. */
void frmSetEvalPrint(FRMEVALPRINT print);

/* Sets how external functions are found; NULL leaves every external name unknown. The hook is
 * copied. Expressions compiled earlier keep the functions they found. */
void frmSetEvalExternals(const FRMEVALEXTERNALS* externals);

#ifdef __cplusplus
}
#endif

#endif
