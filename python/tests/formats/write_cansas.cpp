// Writes an NXcanSAS file for the format tests: write_cansas <output> <curve.txt> <units>
// [key=value ...], the curve as lines "q I Idev", the header block as key=value words.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "nexus.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: write_cansas <output> <curve.txt> <units> [key=value ...]\n");
    return 2;
  }
  std::vector<double> q, i, e;
  std::ifstream in(argv[2]);
  for (double a, b, c; in >> a >> b >> c;) {
    q.push_back(a);
    i.push_back(b);
    e.push_back(c);
  }
  std::vector<HeaderPair> header;
  for (int k = 4; k < argc; ++k) {
    const std::string word = argv[k];
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos) header.push_back({word.substr(0, eq), word.substr(eq + 1)});
  }
  NexusRunInfo run;
  run.model = "10_nm";
  run.thickness = 1e-3;
  std::string reason;
  if (!nexus_write_cansas(argv[1], {}, q, i, e, argv[3], header, run, &reason)) {
    std::fprintf(stderr, "write_cansas: %s\n", reason.c_str());
    return 1;
  }
  return 0;
}
