// SDF files: the scanner, the parser and the annotation of the VITAL timing generics of a cell
// instance at each corner, and the --sdf-dump listing. The first byte picks the use, the rest
// is the file.
#include "harness.hh"
#include "qon-sdf.hh"
#include "qon-vital_annotate.hh"

namespace {

char arg0[] = "zelk";
char sdf_arg[96];
char* sdf_argv[] = {arg0, sdf_arg, nullptr};

void annotate(void*) {
  qon::vital_annotate::has_sdf_option = true;
  qon::vital_annotate::sdf_start();
}

// The option only names the file; the listing is made once the options are decoded.
void dump(void*) {
  qon::vital_annotate::dumped_files.clear();
  qon::options::decode_option(sdf_arg);
  qon::vital_annotate::list_dumped_files();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::init_elaborated();
  if (size < 1)
    return 0;
  static const char* const uses[] = {"--sdf-dump=", "--sdf=", "--sdf=min=", "--sdf=typ=",
                                     "--sdf=max=", "--sdf=u1=", "--sdf=min=/u1="};
  uint8_t use = data[0] % 7;
  const char* file = fuzz::input_file(data + 1, size - 1);
  std::snprintf(sdf_arg, sizeof sdf_arg, "%s%s%s", uses[use], use > 0 && use < 5 ? "=" : "", file);
  if (use == 0) {
    fuzz::guarded(dump, nullptr);
  } else {
    qon::options::argv = sdf_argv;
    qon::options::argc = 2;
    qon::options::last_opt = 1;
    fuzz::guarded(annotate, nullptr);
  }
  // A fatal error leaves the file open until the next one is opened; close it now, so that
  // every input ends with what it allocated freed.
  if (qon::sdf::sdf_stream != nullptr)
    qon::sdf::close_sdf();
  return 0;
}
