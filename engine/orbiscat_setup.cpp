// Setup files: the detector, geometry, beam and sample of a run, written once.
#include "orbiscat_setup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "kivo_error.h"
#include "kivo_input.h"
#include "kivo_parameter.h"
#include "kivo_suggest.h"
#include "numio.h"
#include "orbiscat_image.h"
#include "orbiscat_options.h"

#ifndef ORBISCAT_SETUP_FOLDER
// Fallback folder for shipped layouts, settable at build time; orbiscat_setup_folders puts it
// after the folder found next to the executable, and leaves it out when both are the same.
#define ORBISCAT_SETUP_FOLDER "/usr/local/share/orbiscat"
#endif

namespace {

// Module name that SetKivoError reports for every error raised in this file.
constexpr const char* kModule = "OrbiscatSetup";

// Names say what a value is; each row sets one value of one option (element 0: all values of
// a multi-value option, as pixel_size does for both axes).
constexpr OrbiscatSetupKey kKeys[] = {
    {"detector.dimension_1", "odim", 1, 2, QuantityCount, "pixels along axis 1 (the fast axis)"},
    {"detector.dimension_2", "odim", 2, 2, QuantityCount, "pixels along axis 2"},
    {"detector.pixel_size", "opix", 0, 2, QuantityLength, "pixel size along both axes (172_um)"},
    {"detector.pixel_size_1", "opix", 1, 2, QuantityLength, "pixel size along axis 1"},
    {"detector.pixel_size_2", "opix", 2, 2, QuantityLength, "pixel size along axis 2"},
    {"detector.module_size_1", "msz1", 1, 1, QuantityCount, "module size along axis 1, pixels"},
    {"detector.module_size_2", "msz2", 1, 1, QuantityCount, "module size along axis 2, pixels"},
    {"detector.module_gap_1", "gap1", 1, 1, QuantityCount,
     "gap between modules along axis 1, pixels"},
    {"detector.module_gap_2", "gap2", 1, 1, QuantityCount,
     "gap between modules along axis 2, pixels"},
    {"detector.saturation", "sat", 1, 1, QuantityCount,
     "highest count a pixel holds (1048575: 20-bit counters)"},
    {"detector.dummy", "odum", 1, 1, QuantityNumber, "value of pixels without a value"},
    {"detector.beamstop_radius", "bsr", 1, 1, QuantityLength,
     "beamstop radius around the beam centre (2_mm)"},
    {"detector.beamstop_arm_width", "bsw", 1, 1, QuantityLength, "width of the beamstop's arm"},
    {"detector.beamstop_arm_edge", "bse", 1, 1, QuantityUnchecked,
     "edge the arm runs to: +1, -1 (axis 1), +2, -2 (axis 2)"},
    {"geometry.distance", "odis", 1, 1, QuantityLength,
     "sample to the point of normal incidence (2.5_m)"},
    {"geometry.center_1", "ocen", 1, 2, QuantityPixel,
     "point of normal incidence, pixel coordinate along axis 1"},
    {"geometry.center_2", "ocen", 2, 2, QuantityPixel,
     "point of normal incidence, pixel coordinate along axis 2"},
    {"geometry.rotation_1", "orot", 1, 3, QuantityAngle, "detector rotation about x_1 (1_deg)"},
    {"geometry.rotation_2", "orot", 2, 3, QuantityAngle, "detector rotation about x_2"},
    {"geometry.rotation_3", "orot", 3, 3, QuantityAngle, "detector rotation about x_3"},
    {"beam.wavelength", "owvl", 1, 1, QuantityWavelength, "wavelength (0.1_nm)"},
    {"beam.energy", "owvl", 1, 1, QuantityWavelength,
     "photon energy instead of the wavelength (12.4_keV)"},
    {"beam.photons", "monv", 1, 1, QuantityPhotons, "incoming photons of the exposure"},
    {"beam.exposure_time", "timv", 1, 1, QuantityTime, "exposure time (1_s)"},
    {"beam.polarization", "pol", 1, 1, QuantityNumber, "degree of polarization, 0 to 1"},
    {"beam.polarization_ellipticity", "pchi", 1, 1, QuantityAngle,
     "ellipticity angle, -45_deg to 45_deg"},
    {"beam.polarization_rotation", "ppsi", 1, 1, QuantityAngle,
     "rotation of the polarization ellipse, 0 to 180_deg"},
    {"beam.polarization_factor", "dpol", 1, 0, QuantityUnchecked,
     "yes: apply the polarization factor, no: leave it out"},
    {"sample.model", "rad", 1, 1, QuantityUnchecked,
     "particle model: a radius, Schulz,R,Z, File,... or Function,..."},
    {"sample.electron_density_difference", "dre", 1, 1, QuantityInverseVolume,
     "particles against matrix (10/nm3)"},
    {"sample.volume_fraction", "vfr", 1, 1, QuantityNumber, "volume fraction of the particles"},
    {"sample.thickness", "d", 1, 1, QuantityLength, "sample thickness (1_mm)"},
    {"sample.transmission", "trm", 1, 1, QuantityNumber, "sample transmission, above 0 up to 1"},
};

// The only names a "[name]" line accepts, and the spelling candidates for an unknown one. Every
// key in kKeys starts with one of these followed by a dot, and the help's headings rely on that.
constexpr const char* kSections[] = {"detector", "geometry", "beam", "sample"};

// The words of a setup file and of the layout listing, in their option codes ("-setu",
// "+layo", which the option table lists) and spelled out.
enum class SetupWord { None, File, List, NoList };
// Only exact spellings match, so "-setu" and "-setup" both name a file, and so do their "+" forms.
// "-layo" gives NoList: the word is still removed from the command line, but it does not turn the
// listing on.
SetupWord setup_word(const char* word) {
  if (word == nullptr) return SetupWord::None;
  for (const char* w : {"-setu", "-setup", "+setu", "+setup"})
    if (std::strcmp(word, w) == 0) return SetupWord::File;
  for (const char* w : {"+layo", "+layouts"})
    if (std::strcmp(word, w) == 0) return SetupWord::List;
  for (const char* w : {"-layo", "-layouts"})
    if (std::strcmp(word, w) == 0) return SetupWord::NoList;
  return SetupWord::None;
}

// False when stat fails and also for directories and other non-regular entries, so a folder named
// like a layout is passed over.
bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The cast to unsigned char keeps bytes above 127 valid input for std::tolower.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Carriage returns count as blanks so that files with CRLF line endings read the same. An
// all-blank line gives "", and "  a b \r" gives "a b".
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The line without its comment: "#" at its start or after a blank.
std::string strip_comment(const std::string& line) {
  // A "#" inside a word is kept, so "x = 1 # note" becomes "x = 1 " while "a#b" stays whole.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  return line;
}

// The match is exact and case-sensitive, so callers lowercase the key first. The pointer returned
// points into kKeys, and later code compares rows by that pointer.
const OrbiscatSetupKey* find_key(const std::string& key) {
  for (const OrbiscatSetupKey& k : kKeys)
    if (key == k.key) return &k;
  return nullptr;
}

// Whether two rows set the same value of the same option.
bool overlap(const OrbiscatSetupKey& a, const OrbiscatSetupKey& b) {
  // Element 0 stands for every element of the option. So detector.pixel_size overlaps pixel_size_1
  // and pixel_size_2, and beam.wavelength overlaps beam.energy because both set element 1 of owvl.
  return std::strcmp(a.option, b.option) == 0 &&
         (a.element == 0 || b.element == 0 || a.element == b.element);
}

// Same rule as overlap, for one option element instead of a second row: a row with element 0 sets
// every element.
bool sets(const OrbiscatSetupKey& k, const char* option, int element) {
  return std::strcmp(k.option, option) == 0 && (k.element == 0 || k.element == element);
}

// Empty when kivo_nearest_spelling finds nothing close. Otherwise the text is appended straight to
// an error message.
std::string near_hint(const std::string& word, std::span<const char* const> candidates) {
  const char* near = kivo_nearest_spelling(word.c_str(), candidates);
  return near ? std::string(", did you mean ") + near + "?" : "";
}

// What a flag value means: 1 yes, 0 no, -1 neither.
int flag_value(const std::string& v) {
  // Case-insensitive: "Yes" gives 1, "OFF" gives 0, "maybe" gives -1.
  const std::string s = lower(v);
  for (const char* yes : {"yes", "true", "on", "1"})
    if (s == yes) return 1;
  for (const char* no : {"no", "false", "off", "0"})
    if (s == no) return 0;
  return -1;
}

// Checks value against its key. Success, or the status with the reason in *reason.
int check_value(const OrbiscatSetupKey& k, const std::string& value, std::string* reason) {
  // A row with values 0 is a yes/no flag (beam.polarization_factor in the table). It takes no unit
  // and no quantity check.
  if (k.values == 0) {
    if (flag_value(value) >= 0) return Success;
    *reason = k.key + std::string(": ") + value + " is neither yes nor no";
    return ScanError;
  }
  // parameter_quantity_check writes its reason into this buffer, bounded by the size passed, and
  // the caller gets it as *reason.
  char text[512] = "";
  NumDimension dim;
  const int status =
      parameter_quantity_check(k.key, value.c_str(), k.quantity, nullptr, &dim, text, sizeof text);
  if (status != Success) {
    *reason = text;
    return status;
  }
  // The energy key takes the wavelength's option, which reads a plain number as metres.
  if (std::strcmp(k.key, "beam.energy") == 0) {
    // The dimension of the literal "1_keV" is the reference. errval is not looked at because the
    // text is fixed. "12.4_keV" passes; "0.1_nm" or a bare "12.4" gives UnknownUnit.
    NumDimension kev;
    int errval = 0;
    num_str2double_dim("1_keV", nullptr, &kev, &errval);
    if (!num_dimension_equal(&dim, &kev)) {
      *reason = std::string(k.key) + ": " + value +
                " is no photon energy; give one with its unit "
                "(12.4_keV)";
      return UnknownUnit;
    }
  }
  return Success;
}

// One "key = value" line (comment gone, not blank) of a file in section `section`.
int parse_line(const std::string& line, std::string* section, const std::string& where,
               const std::string& file, int number, std::vector<OrbiscatSetupValue>* values,
               size_t first, std::string* message) {
  // The caller passes only non-empty lines, so line[0] exists. A section line must end at "]":
  // "[Beam]" selects "beam", and "[beam] x" is a ScanError.
  if (line[0] == '[') {
    const size_t close = line.find(']');
    if (close == std::string::npos || !trim(line.substr(close + 1)).empty()) {
      *message = where + "a section line is \"[name]\": " + line;
      return ScanError;
    }
    // The name is the text between the brackets, trimmed and lowercased, so "[ Sample ]" also
    // selects "sample".
    const std::string name = lower(trim(line.substr(1, close - 1)));
    if (std::find_if(std::begin(kSections), std::end(kSections),
                     [&](const char* s) { return name == s; }) == std::end(kSections)) {
      *message = where + "unknown section [" + name + "]" + near_hint(name, kSections) +
                 " (detector, geometry, beam, sample)";
      return NoOption;
    }
    *section = name;
    return Success;
  }
  // The split is at the first "=", so a value may itself contain "=".
  const size_t eq = line.find('=');
  if (eq == std::string::npos) {
    *message = where + "a line is \"key = value\": " + line;
    return ScanError;
  }
  std::string key = lower(trim(line.substr(0, eq)));
  std::string value = trim(line.substr(eq + 1));
  // One pair of enclosing double quotes is removed and the rest trimmed again: "\" 1_mm \"" gives
  // "1_mm". A lone quote character is kept.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = trim(value.substr(1, value.size() - 2));
  // Only a dotless key takes the current section, so a dotted key such as geometry.distance works
  // inside any section. A dotless key before any section stays bare and fails the lookup.
  if (key.find('.') == std::string::npos && !section->empty()) key = *section + "." + key;
  const OrbiscatSetupKey* k = find_key(key);
  if (k == nullptr) {
    std::vector<const char*> names;
    for (const OrbiscatSetupKey& r : kKeys) names.push_back(r.key);
    // With no close spelling, a bare key is matched against the part after the dot of each row.
    // For example "distance" before any section gets the hint geometry.distance.
    std::string hint = near_hint(key, names);
    if (hint.empty() && key.find('.') == std::string::npos) {
      // A key before any section: name the section it belongs to.
      for (const OrbiscatSetupKey& r : kKeys)
        if (key == std::strchr(r.key, '.') + 1) hint = std::string(", did you mean ") + r.key + "?";
    }
    *message = where + "unknown key " + key + hint;
    return NoOption;
  }
  // Only values from `first` on, those of the file being parsed, are checked. A later file may
  // therefore set what an earlier one set, and file_options then keeps the later value.
  for (size_t i = first; i < values->size(); ++i) {
    const OrbiscatSetupValue& v = (*values)[i];
    if (!overlap(*v.key, *k)) continue;
    const std::string line_no = std::to_string(v.line);
    *message = where + key +
               (v.key == k ? " is given twice: line " + line_no + " gives it already"
                           : " sets what " + std::string(v.key->key) + " on line " + line_no +
                                 " sets already");
    return ScanError;
  }
  // This test runs after the duplicate test, so "key =" on a repeated key is reported as a
  // duplicate, not as empty.
  if (value.empty()) {
    *message = where + key + " has no value";
    return ScanError;
  }
  std::string reason;
  if (const int status = check_value(*k, value, &reason); status != Success) {
    *message = where + reason;
    return status;
  }
  // The value is kept as written, with its file and line, for file_options and for the summary.
  values->push_back({k, value, file, number});
  return Success;
}

// Reads one file into setup. Success, or the status with the report in the error block.
int read_file(const std::string& name, OrbiscatSetup* setup) {
  // A bare name may resolve into a layout folder; an unresolved name comes back unchanged, so stat
  // reports it missing here.
  const std::string path = orbiscat_setup_find(name);
  std::string reason;
  int status = Success;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    reason = std::strerror(errno);
    // Only ENOENT gives FileNotFound, and every other stat failure gives FileReadError. The
    // layouts hint is added only when the path has no slash, that is when the folders were
    // searched without a match.
    status = errno == ENOENT ? FileNotFound : FileReadError;
    if (errno == ENOENT && path.find('/') == std::string::npos)
      reason += " (nor is it a layout shipped with the program: +layouts lists them)";
  } else if (!S_ISREG(st.st_mode)) {
    reason = "not a plain file";
    status = FileReadError;
  }
  std::ostringstream text;
  if (status == Success) {
    // errno is cleared so that a failure which sets no errno is reported as "read error" instead
    // of an older, unrelated message.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
      reason = errno ? std::strerror(errno) : "read error";
      status = FileReadError;
    }
  }
  std::string message;
  if (status != Success) {
    message = "ERROR: setup file " + path + " cannot be read: " + reason;
  } else {
    // The parser's messages already carry the "file:line: " prefix. On failure it has also removed
    // this file's values, so setup->values holds only earlier files.
    status = orbiscat_setup_parse(text.str(), path, &setup->values, &message);
    message = "ERROR: " + message;
  }
  // The file is recorded only after all its lines were accepted, so setup->files lists exactly the
  // files whose values are present.
  if (status != Success) {
    SetKivoError(kModule, "read_file", message.c_str());
    return status;
  }
  setup->files.push_back(path);
  return Success;
}

// The files' values as options, in the order of the key table: a multi-value option takes
// "=" (its value kept) where no file gave one.
void file_options(const OrbiscatSetup& setup, std::vector<std::string>* words) {
  // Rows sharing an option code (three opix rows, two owvl rows) are handled once, at the position
  // of the first such row.
  std::vector<std::string> done;
  for (const OrbiscatSetupKey& k : kKeys) {
    if (std::find(done.begin(), done.end(), k.option) != done.end()) continue;
    done.push_back(k.option);
    // One slot per option value, and one slot for a flag row, whose count is 0.
    std::vector<std::string> given(std::max(k.values, 1));
    bool any = false;
    // Later values overwrite earlier ones, so the last file read wins. Example: pixel_size =
    // 172_um in one file and pixel_size_1 = 75_um in a later one give "-opix 75_um 172_um".
    for (size_t e = 0; e < given.size(); ++e) {
      for (const OrbiscatSetupValue& v : setup.values) {
        if (!sets(*v.key, k.option, static_cast<int>(e) + 1)) continue;
        given[e] = v.value;
        any = true;
      }
    }
    if (!any) continue;
    // Flag values were checked as yes/no words when parsed. "yes" gives "+dpol" and "no" gives
    // "-dpol".
    if (k.values == 0) {
      words->push_back((flag_value(given[0]) ? "+" : "-") + std::string(k.option));
      continue;
    }
    words->push_back(std::string("-") + k.option);
    // An element no file set goes out as "=": dimension_1 = 1475 alone gives "-odim 1475 =".
    for (const std::string& g : given) words->push_back(g.empty() ? "=" : g);
  }
}

// The value of the option element as the run has it: its text and whether it was set.
std::string value_text(const char* option, int element, CommandBlock* pcb, ImageBlock ib[]) {
  // Codes starting with "o" are read from the first image block's header fields, chosen by the
  // rest of the code. An "o" code not listed here gives "".
  if (option[0] == 'o') {
    ImageBlock& b = ib[0];
    const std::string code = option + 1;
    if (code == "dim") return b.Dim[element].V;
    if (code == "pix") return b.PixSiz[element].V;
    if (code == "cen") return b.Center[element].V;
    if (code == "rot") return b.DetRot[element].V;
    if (code == "dis") return b.SampleDistance.V;
    if (code == "wvl") return b.WaveLength.V;
    if (code == "dum") return b.Dummy.V;
    return "";
  }
  // Other options are looked up in the command block, and "" comes back when the option is unknown
  // or the search fails.
  const OrbiscatOption* o = orbiscat_option(option);
  int status = Success;
  void* v = option_parameter_search(option, pcb, &status);
  if (o == nullptr || v == nullptr || status != Success) return "";
  // The text depends on the parameter type. Flags show as yes or no, and any type not listed is
  // read as an IO_long and printed as a number.
  switch (o->ptyp) {
    case IO_tpflexp:
      return static_cast<IO_flexp*>(v)->V;
    case IO_tpline:
      return static_cast<IO_line*>(v)->V;
    case IO_tplvexp:
      return static_cast<IO_lvexp*>(v)->V;
    case IO_tpflag:
      return static_cast<IO_long*>(v)->V ? "yes" : "no";
    default:
      return std::to_string(static_cast<IO_long*>(v)->V);
  }
}

// 0 when the search fails or finds nothing, so a missing flag reads as off.
long flag_of(const char* option, CommandBlock* pcb) {
  int status = Success;
  const IO_long* v = static_cast<const IO_long*>(option_parameter_search(option, pcb, &status));
  return status == Success && v ? v->V : 0;
}

// "odim 1" for element 1 of a multi-value option, "d" for a single one.
std::string target_name(const char* option, int element, int values) {
  // ("odim", 1, 2) gives "odim 1" and ("d", 1, 1) gives "d". These are the same strings the scan
  // records in typed_options, so the summary can compare them.
  return values > 1 ? std::string(option) + " " + std::to_string(element) : option;
}

// Whether the positional parameter called `name` ("odim 1", "dre") was typed: positional
// parameters are taken in the help's order, leaving out those the model, "dpol" and "norm"
// make the program skip; "=" and "..." keep the value the run had before.
bool typed_positional(const std::string& name, const OrbiscatSetup& setup, CommandBlock* pcb) {
  int status = Success;
  const IO_line* rad = static_cast<const IO_line*>(option_parameter_search("rad", pcb, &status));
  char first[IO_len] = "";
  // Only the first comma-separated field of the model picks the distribution type. With a File
  // model, dre, vfr and d are not asked for.
  if (status == Success && rad) LeftFL(rad->V, ",", first, IO_len);
  const bool table_model = string2distributiontype(first) == File;
  const bool dpol = flag_of("dpol", pcb) != 0;
  const bool norm = flag_of("norm", pcb) != 0;
  // slot indexes setup.positionals and advances only for parameters the run reads. With a File
  // model, the word after the skipped dre, vfr and d goes to the next parameter.
  size_t slot = 0;
  for (const OrbiscatPositional& p : orbiscat_positionals) {
    const std::string n = p.name;
    if (table_model && (n == "dre" || n == "vfr" || n == "d")) continue;
    if (!dpol && (n == "pol" || n == "pchi" || n == "ppsi")) continue;
    if (norm && (n == "monv" || n == "trm")) continue;
    if (n == name) {
      // A run with fewer positional words than this slot did not type the parameter.
      if (slot >= setup.positionals.size()) return false;
      const std::string& w = setup.positionals[slot];
      return w != "=" && w != "...";
    }
    ++slot;
  }
  return false;
}

}  // namespace

const std::span<const OrbiscatSetupKey> orbiscat_setup_keys(kKeys);

int orbiscat_setup_parse(const std::string& text, const std::string& file,
                         std::vector<OrbiscatSetupValue>* values, std::string* message) {
  // `first` marks where this text's values start. A failure truncates back to it and leaves
  // earlier files' values untouched. The section starts empty for each text, and lines are
  // numbered from 1 with blank lines counted.
  std::istringstream in(text);
  std::string raw, section;
  const size_t first = values->size();
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = trim(strip_comment(raw));
    if (line.empty()) continue;
    const std::string where = file + ":" + std::to_string(number) + ": ";
    const int status = parse_line(line, &section, where, file, number, values, first, message);
    if (status != Success) {
      values->resize(first);
      return status;
    }
  }
  return Success;
}

std::vector<std::string> orbiscat_setup_folders() {
  std::vector<std::string> folders;
  char exe[4096];
  // readlink does not terminate the buffer, hence the room for the terminator. For
  // /opt/x/bin/orbiscat the folder is /opt/x/share/orbiscat. If readlink fails, only the
  // build-time folder is searched.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir(exe);
    dir.erase(dir.rfind('/'));
    const size_t up = dir.rfind('/');
    if (up != std::string::npos) folders.push_back(dir.substr(0, up) + "/share/orbiscat");
  }
  if (std::find(folders.begin(), folders.end(), ORBISCAT_SETUP_FOLDER) == folders.end())
    folders.push_back(ORBISCAT_SETUP_FOLDER);
  return folders;
}

std::string orbiscat_setup_find(const std::string& name) {
  // A name with a slash, or one that exists from the working directory, is used as given.
  // Otherwise each folder is tried with the name and then with ".setup" appended, and the first
  // regular file wins.
  if (name.find('/') != std::string::npos || access(name.c_str(), F_OK) == 0) return name;
  for (const std::string& folder : orbiscat_setup_folders())
    for (const std::string& file : {name, name + ".setup"})
      if (is_file(folder + "/" + file)) return folder + "/" + file;
  return name;
}

// Lists every file ending in ".setup" (longer than the suffix alone), sorted within each folder.
// The description is the text of the first "#" line that has any, and the name is shown without
// the suffix.
int orbiscat_setup_list() {
  bool found = false;
  for (const std::string& folder : orbiscat_setup_folders()) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
      const std::string n = e->d_name;
      if (n.size() > 6 && n.compare(n.size() - 6, 6, ".setup") == 0) names.push_back(n);
    }
    closedir(dir);
    if (names.empty()) continue;
    std::sort(names.begin(), names.end());
    printf("Detector layouts in %s (-setup NAME):\n", folder.c_str());
    for (const std::string& n : names) {
      std::ifstream in(folder + "/" + n);
      std::string line, about;
      while (about.empty() && std::getline(in, line)) {
        line = trim(line);
        if (!line.empty() && line[0] == '#') about = trim(line.substr(1));
      }
      printf("  %-28s %s\n", n.substr(0, n.size() - 6).c_str(), about.c_str());
    }
    found = true;
  }
  // Missing or empty folders are skipped quietly. FileNotFound comes back only when no folder had
  // a layout.
  if (!found) {
    fprintf(stderr, "ERROR: no detector layouts found in");
    for (const std::string& folder : orbiscat_setup_folders())
      fprintf(stderr, " %s", folder.c_str());
    fprintf(stderr, "\n");
    return FileNotFound;
  }
  // The flush reports a failed write of the listing as Failed.
  return fflush(stdout) == 0 ? Success : Failed;
}

int orbiscat_setup_command_line(char* argv[], OrbiscatSetup* setup, CommandBlock* pcb,
                                ImageBlock ib[]) {
  // The scan uses the option scanner only to learn what was typed, and FreeOptions releases what
  // orbiscat_init_options set up. If no setup or layout word appears, or the listing is asked for,
  // words and argv stay empty.
  if (!argv || !argv[0]) return Success;
  try {
    std::vector<std::string> names;
    int argc = 0;
    while (argv[argc]) ++argc;
    // One flag per argv entry, including the program name, for the words removed here.
    std::vector<bool> taken_out(static_cast<size_t>(argc) + 1, false);
    bool any_taken_out = false;
    orbiscat_init_options(pcb, ib);
    // Walks the options as the scanner reads them, without applying anything. The long
    // spellings "-setup" and "+layouts" are no option codes: they are taken out here.
    int arg_no = 0, blk_no = 0, opt_no = 0, onoff = 0, status = Success;
    for (;;) {
      const char* next = argv[arg_no + 1];
      const SetupWord word = setup_word(next);
      if (word == SetupWord::File) {
        if (!argv[arg_no + 2]) {
          SetKivoError(kModule, "orbiscat_setup_command_line",
                       "ERROR: -setup needs the name of a setup file");
          FreeOptions(pcb);
          return ScanEmpty;
        }
        // The name after -setup is removed together with it, and files are read later in the order
        // given.
        names.push_back(argv[arg_no + 2]);
        taken_out[static_cast<size_t>(arg_no) + 1] = taken_out[static_cast<size_t>(arg_no) + 2] =
            any_taken_out = true;
        arg_no += 2;
        continue;
      }
      if (word == SetupWord::List || word == SetupWord::NoList) {
        setup->list = setup->list || word == SetupWord::List;
        taken_out[static_cast<size_t>(arg_no) + 1] = any_taken_out = true;
        ++arg_no;
        continue;
      }
      if (!FindOption(argv, &arg_no, pcb, &blk_no, &opt_no, &onoff, &status)) break;
      // An unknown option, or -h: the run fails or stops there, as it always did.
      if (status != Success || blk_no >= pcb->ImgBlkLen) break;
      if (blk_no == -1 && opt_no == NHelp) break;
      // Block -1 holds the command options. Block 0 options get an "o" prefix, which matches the
      // codes in kKeys such as "odim".
      const OptionDescriptor& row = (blk_no == -1 ? pcb->co : pcb->io)[opt_no];
      const std::string code = (blk_no == 0 ? "o" : "") + std::string(row.code);
      // A flag takes no value words, so its bare code is recorded.
      if (row.ptyp == IO_tpflag) {
        setup->typed_options.push_back(code);
        continue;
      }
      // Each value word after the option is consumed, up to npar or the end of argv. A "=" keeps
      // the old value and is not recorded: "-odim 1475 =" records only "odim 1".
      for (int k = 1; k <= row.npar && argv[arg_no + 1]; ++k) {
        ++arg_no;
        if (std::strcmp(argv[arg_no], "=") != 0)
          setup->typed_options.push_back(target_name(code.c_str(), k, row.npar));
      }
    }
    FreeOptions(pcb);
    if (setup->list || !any_taken_out) return Success;
    // The scan stopped at the first word that is no option. Everything after it counts as
    // positional, and the check on argv[arg_no] keeps the loop inside argv.
    for (int i = arg_no + 1; argv[arg_no] && argv[i]; ++i) setup->positionals.push_back(argv[i]);

    // The first file that fails stops the run with its status.
    for (const std::string& name : names)
      if (const int st = read_file(name, setup); st != Success) return st;
    // The new command line is the program name, then the files' options, then every original word
    // not taken out. The typed words therefore come after the file's.
    setup->words.push_back(argv[0]);
    file_options(*setup, &setup->words);
    for (int i = 1; argv[i]; ++i)
      if (!taken_out[static_cast<size_t>(i)]) setup->words.push_back(argv[i]);
    // The pointers point into the strings in words, which must not change or grow afterwards. A
    // null entry ends the vector like a C argv.
    for (std::string& w : setup->words) setup->argv.push_back(w.data());
    setup->argv.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    // An allocation failure anywhere in the scan or the reading gives NotEnoughMemoryAvailable.
    return NotEnoughMemoryAvailable;
  }
  return Success;
}

void orbiscat_setup_show_help() {
  printf(
      "\nSetup files (-setup FILE, several allowed; +layouts lists the shipped ones):\n"
      "  \"key = value\" lines with units, \"#\" comments, in sections [detector], [geometry],\n"
      "  [beam], [sample] or with the section in front (detector.pixel_size = 172_um). Each\n"
      "  key sets the option or positional parameter shown; the command line overrides the "
      "file.\n");
  std::string section;
  // Relies on kKeys being grouped by section: a heading is printed each time the part before the
  // dot changes. Rows with element 0 show both values, as "opix 1 2".
  for (const OrbiscatSetupKey& k : kKeys) {
    const char* dot = std::strchr(k.key, '.');
    const std::string name(k.key, static_cast<size_t>(dot - k.key));
    if (name != section) printf("  [%s]\n", name.c_str());
    section = name;
    const std::string option =
        k.element > 0 ? target_name(k.option, k.element, k.values) : k.option + std::string(" 1 2");
    printf("    %-28s %-8s %s\n", dot + 1, option.c_str(), k.meaning);
  }
}

void orbiscat_setup_summary(const OrbiscatSetup& setup, CommandBlock* pcb, ImageBlock ib[]) {
  if (setup.files.empty()) return;
  printf("Where the values come from (setup file");
  for (const std::string& f : setup.files) printf(" %s", f.c_str());
  printf("):\n");
  for (const OrbiscatSetupKey& k : kKeys) {
    // One line per value: the first key that sets it names it, unless a file used another.
    if (k.element == 0) continue;
    bool first_row = true;
    for (const OrbiscatSetupKey& r : kKeys) {
      if (&r == &k) break;
      if (r.element != 0 && overlap(r, k)) first_row = false;
    }
    if (!first_row) continue;
    const OrbiscatSetupValue* from_file = nullptr;
    for (const OrbiscatSetupValue& v : setup.values)
      if (sets(*v.key, k.option, k.element)) from_file = &v;
    const std::string target = target_name(k.option, k.element, k.values);
    // A value counts as typed if it was given as an option value or as a positional word that is
    // neither "=" nor "...". Typed beats file, and file beats default.
    const bool typed = std::find(setup.typed_options.begin(), setup.typed_options.end(), target) !=
                           setup.typed_options.end() ||
                       typed_positional(target, setup, pcb);
    std::string source = "default";
    if (typed) {
      source = "command line";
    } else if (from_file) {
      source = from_file->file + ", line " + std::to_string(from_file->line);
    }
    const char* key = from_file && !typed ? from_file->key->key : k.key;
    // A key that sets every value of its option is named with the value it set.
    std::string label = key;
    // A file key that set every element is shown with the element of this line:
    // "detector.pixel_size (opix 1)".
    if (from_file && !typed && from_file->key->element == 0) label += " (" + target + ")";
    // A file's value as it was written ("1_mm", "12.4_keV"): the run may show it converted.
    const std::string value =
        from_file && !typed ? from_file->value : value_text(k.option, k.element, pcb, ib);
    printf("  %-36s %-20s %s\n", label.c_str(), value.c_str(), source.c_str());
  }
  printf("\n");
}
