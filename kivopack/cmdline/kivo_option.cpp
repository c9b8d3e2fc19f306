// Option blocks, option tables, option names and versions.
#include "kivo_option.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>

#include "ipol.h"
#include "ixaio.h"
#include "kivo_input.h"
#include "kivo_option_internal.h"
#include "numio.h"

using namespace kivo_option_internal;

namespace {

constexpr const char* kOptionVersion = "KivoOption V6.78 2015-11-17";
constexpr const char* kLibVersion = "V2.478";
constexpr const char* kHeaderCode = "Cmd";

// Option codes are cut to IO_CodeLen-1 = 4 characters and stored in lower case, so a code such as
// "Shift" becomes "shif".
void set_row(OptionDescriptor* row, const char* code, int ptyp, int npar) {
  CopyLine(code, row->code, IO_CodeLen, -1);  // option codes are matched in lower case
  row->ptyp = ptyp;
  row->npar = npar;
}

// Row 0 names the table and holds its row count; it is never matched against a code.
void set_header(OptionDescriptor* row, int rows) {
  // Unlike set_row, the case is kept (conversion 0), so the header code stays "Cmd".
  CopyLine(kHeaderCode, row->code, IO_CodeLen, 0);
  row->ptyp = IO_tpflag;
  // npar holds the terminator's index: for the command table it is NCmdLast = 122, so searches
  // cover rows 1 to 121.
  row->npar = rows;
}

// Clears a table of len rows, then writes its header row and its fixed rows 1 to N. A
// table too short for its terminator row ends the program.
template <std::size_t N>
void init_table(OptionDescriptor table[], int len, int last_row, const char* kind,
                const OptionRow (&rows)[N]) {
  // The terminator row is at index last_row, so the table needs at least last_row+1 rows;
  // IO_CmdOptLen 123 against NCmdLast 122 just fits.
  if (len <= last_row) {
    printf("ERROR: %s option array too short\n", kind);
    exit(0);
  }
  // Clearing every row first leaves the rows after the fixed ones, including the terminator, with
  // an empty code and IO_tpnone.
  for (int i = 0; i < len; ++i) set_row(&table[i], "", IO_tpnone, 0);
  set_header(&table[0], last_row);
  // Fixed row i is written to table row i+1 because row 0 is the header.
  for (std::size_t i = 0; i < N; ++i)
    set_row(&table[i + 1], rows[i].code, rows[i].ptyp, rows[i].npar);
}

// Texts are cut to IO_len-1 = 1023 characters.
void set_text(char* dst, const char* text) { CopyLine(text, dst, IO_len, 0); }

// Writes the texts in order to values[0], values[1], ...; with Shift that puts the component count
// "2.0" in element 0 and the components in elements 1 and 2.
template <class T>
void set_texts(T* values, std::initializer_list<const char*> texts) {
  int i = 0;
  for (const char* t : texts) set_text(values[i++].V, t);
}

// Linear search; the first matching value wins, and any value not in the table gives "<unknown>".
const char* find_name(const NamedValue* table, int n, long value) {
  for (int i = 0; i < n; ++i)
    if (table[i].value == value) return table[i].name;
  return "<unknown>";
}

// Case-insensitive comparison over at most IO_len characters; the 0 for no match equals IO_NoPro
// and IO_NoAxisType.
long find_value(const NamedValue* table, int n, const char* name) {
  for (int i = 0; i < n; ++i)
    if (num_strncasecmp(name, table[i].name, IO_len) == 0) return table[i].value;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Blocks and tables
// ---------------------------------------------------------------------------------------

void InitCommandBlock(const char* mhlp, const char* mvers, void* mdat, int rjctnum, ImageBlock ib[],
                      int ib_len, CommandBlock* pcb) {
  *pcb = CommandBlock{};  // every value and flag 0, every text empty
  // MainName, argc, argv and parg_no stay empty until ReadOptions sets them.
  pcb->MainName = nullptr;
  pcb->MainVersion = mvers;
  pcb->MainHelp = mhlp;
  pcb->MainData = mdat;
  pcb->infile = stdin;
  // The tables are allocated only by InitOptions, so after this call alone co and io are null.
  pcb->co = nullptr;
  pcb->io = nullptr;
  pcb->ib = ib;
  pcb->ImgBlkLen = ib_len;
  pcb->RejectNum = rjctnum;
  pcb->Prompt.V = 1;
  pcb->RSys.V = IO_Image;
  pcb->USys.V = IO_Image;
  pcb->OutputCompression.V = 1;  // uncompressed
  pcb->Add.V = 1;
  pcb->IPMin.V = Ipolmin(-1.0f);  // a negative argument only reads the current minimum
  set_texts(pcb->Shift, {"2.0", "0.0", "0.0"});
}

void InitImageBlock(ImageBlock ib[], int blkno) {
  ImageBlock* b = &ib[blkno];
  *b = ImageBlock{};
  b->blkno = blkno;
  // -1 means no data-file stream is open for this block.
  b->Stream = -1;
  b->FileNumber = 1;
  b->LoopNumber = 1;
  set_text(b->Name.V, DefaultFilename);
  b->FFirst.V = b->FLast.V = b->FInc.V = 1;
  b->OpenMode.V = IO_ImageProtect;
  b->Memory.V = 1;
  b->First.V = b->Last.V = b->Inc.V = 1;
  set_text(b->MinClip.V, "-inf");
  set_text(b->MaxClip.V, "inf");
  set_text(b->Const.V, "0.0");
  set_text(b->Factor.V, "1.0");
  set_text(b->Val.V, "1.0");
  set_text(b->ErrVal.V, "0.0");
  set_texts(b->Bin, {"2", "1", "1"});
  b->Ave.V = 1;
  set_texts(b->Gnaw, {"2", "0", "0"});
  set_texts(b->Dim, {"2", "1", "1"});
  set_text(b->Dummy.V, "0.0");
  set_text(b->DDummy.V, "0.5");
  set_texts(b->Offset, {"2", "0", "0"});
  set_texts(b->Center, {"2", "0", "0"});
  set_texts(b->BinSiz, {"2", "1", "1"});
  set_texts(b->PixSiz, {"2", "1", "1"});
  set_text(b->SampleDistance.V, "1");
  set_text(b->WaveLength.V, "1e-10");
  set_texts(b->DetRot, {"3", "0", "0", "0"});
  set_text(b->Orientation.V, "1");
  b->Projection.V = IO_ProKivo;
  // AxisType is an integer array, so element 0 holds no count; the two components default to
  // distance.
  b->AxisType[0].V = 0;
  b->AxisType[1].V = IO_AxisTypeDistance;
  b->AxisType[2].V = IO_AxisTypeDistance;
}

void InitCommandOptions(OptionDescriptor co[], int cl) {
  // The fixed rows are written first, then each free range gives rows first to first+count-1 an
  // empty code with the range's kind and parameter count.
  init_table(co, cl, NCmdLast, "Command", kCommandRows);
  for (const FreeRange& r : kFreeRanges)
    for (int row = r.first; row < r.first + r.count; ++row) set_row(&co[row], "", r.ptyp, r.npar);
}

void InitImageOptions(OptionDescriptor io[], int il) {
  init_table(io, il, NImgLast, "Image", kImageRows);
}

void InitOptions(const char* mainhelp, const char* mainvers, void* maindata, int rjctnum,
                 CommandBlock* pcb, ImageBlock ib[], int ib_len) {
  // Blocks come first: the version text built at the end reads MainVersion, which InitCommandBlock
  // sets.
  InitCommandBlock(mainhelp, mainvers, maindata, rjctnum, ib, ib_len, pcb);
  for (int blkno = 0; blkno < ib_len; ++blkno) InitImageBlock(ib, blkno);

  // With nothrow, a failed allocation yields null instead of an exception, which the check below
  // turns into exit code -1.
  pcb->co = new (std::nothrow) OptionDescriptor[IO_CmdOptLen];
  if (!pcb->co) {
    printf("%s for command options\n", "ERROR: Cannot allocate memory");
    exit(-1);
  }
  pcb->io = new (std::nothrow) OptionDescriptor[IO_ImgOptLen];
  if (!pcb->io) {
    printf("%s for image options\n", "ERROR: Cannot allocate memory");
    exit(-1);
  }
  InitCommandOptions(pcb->co, IO_CmdOptLen);
  InitImageOptions(pcb->io, IO_ImgOptLen);

  // snprintf cuts the combined version line to IO_len-1 characters.
  snprintf(pcb->KivoVersion, sizeof pcb->KivoVersion, "# %s %s %s", kivo_progversion(pcb),
           kivo_libversion(), ixaio_version());
}

void FreeOptions(CommandBlock* pcb) {
  if (!pcb) return;
  // delete[] on null does nothing, and the pointers are nulled, so a second call has no effect.
  delete[] pcb->co;
  pcb->co = nullptr;
  delete[] pcb->io;
  pcb->io = nullptr;
}

// ---------------------------------------------------------------------------------------
// Option names
// ---------------------------------------------------------------------------------------

int IsOutputOption(const char* name) { return name && name[0] == 'o'; }

int IsInputOption(const char* name) {
  // Short-circuit evaluation reads name[1] only when name[0] is 'i', so the one-character name "i"
  // stops at its terminator.
  return name && name[0] == 'i' && name[1] >= '0' && name[1] <= '9';
}

int CheckOptionDuplication(const CommandBlock* pcb, const char* name) {
  if (!name) return 0;
  // Reserved prefixes are checked before pcb, so they give 1 even without a command table.
  if (IsOutputOption(name) || IsInputOption(name)) return 1;
  if (!pcb || !pcb->co) return 0;
  for (int row = 1; row < NCmdLast; ++row) {
    const char* code = pcb->co[row].code;
    // Free rows with empty codes are skipped, and only the first 4 characters count: "shftx"
    // collides with "shft".
    if (code[0] != '\0' && strncmp(code, name, IO_CodeLen - 1) == 0) return 1;
  }
  return 0;
}

// std::size gives each name table's length at compile time.
const char* reftostr(long rsys) { return find_name(kRefSystems, std::size(kRefSystems), rsys); }
const char* protostr(long pro) { return find_name(kProjections, std::size(kProjections), pro); }
const char* axistostr(long axis) { return find_name(kAxisTypes, std::size(kAxisTypes), axis); }
long strtopro(const char* name) { return find_value(kProjections, std::size(kProjections), name); }
long strtoaxis(const char* name) { return find_value(kAxisTypes, std::size(kAxisTypes), name); }

// ---------------------------------------------------------------------------------------
// Versions
// ---------------------------------------------------------------------------------------

const char* KivoOptionVersion() { return kOptionVersion; }
const char* kivo_libversion() { return kLibVersion; }

const char* kivo_progversion(const CommandBlock* pcb) {
  // A null pcb or a missing MainVersion both give the empty text.
  return (pcb && pcb->MainVersion) ? pcb->MainVersion : "";
}

const char* kivo_version(const CommandBlock* pcb) { return pcb ? pcb->KivoVersion : ""; }
