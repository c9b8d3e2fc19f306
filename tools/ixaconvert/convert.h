// convert: an Ixa image file to a NeXus/HDF5 or TIFF file (the format by the output name,
// fieldmap_format). Every image of the file's image chain is taken, in image-number order;
// each image's header keys go with it, all of them (those of the key table become
// NeXus fields, every key is kept in the header copy).
#ifndef ORBIS_CONVERT_H
#define ORBIS_CONVERT_H

#include <string>

struct ConvertOptions {
  bool overwrite = false;  // replace an existing output
  bool compress = false;   // NeXus: deflate chunks
};

// True when the output was written; else false with the reason and no output file.
bool convert_file(const char* input, const char* output, const ConvertOptions& options,
                  std::string* reason);

#endif
