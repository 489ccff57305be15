// The optional modules: registration order, feature names, hook records, options and help.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qon-backtraces.hh"
#include "qon-disp_rti.hh"
#include "qon-disp_tree.hh"
#include "qon-errors.hh"
#include "qon-foreign.hh"
#include "qon-fst.hh"
#include "qon-hooks.hh"
#include "qon-psl.hh"
#include "qon-vcd.hh"
#include "qon-vcdz.hh"
#include "qon-vhpi.hh"
#include "qon-vital_annotate.hh"
#include "qon-vpi.hh"
#include "qon-waves.hh"
#include "support/capture.hh"

// --sdf-dump= lists its file while it is decoded, so it must name a real one.
#define sdf_sample ZELK_SOURCE_DIR "/tests/data/sdf_self.sdf"

namespace {

using qon::hooks::hooks_type;

// Every option offered to the option hooks after the eleven modules declined it.
std::vector<std::string> offered_after_modules;

bool spy_option(std::string_view option) {
  offered_after_modules.emplace_back(option);
  return false;
}

// No description and no procedure: it neither shows in the feature list nor prints help.
const hooks_type spy_hooks = {nullptr, spy_option, nullptr, nullptr, nullptr, nullptr};

// The module list only grows, so the modules (and the spy behind them) are registered once.
// The call-stack printer that the registration installs is taken back: the other tests of the
// binary compare diagnostics without call-stack lines, whatever order they run in.
void register_once() {
  static bool done = false;
  if (done)
    return;
  auto* printer = qon::errors_exec::backtrace_printer;
  qon::modules::register_modules();
  qon::errors_exec::backtrace_printer = printer;
  qon::hooks::register_hooks(&spy_hooks);
  // The backtrace module installs its printer, which would list this binary's own frames in
  // the fatal errors other tests expect; those that test call stacks install their own.
  qon::errors_exec::backtrace_printer = nullptr;
  done = true;
}

// Frees what the options of the foreign interfaces allocated; their packages keep it for the run.
template <typename Cell>
void free_foreign_options(Cell* libraries, char* trace_filename) {
  while (libraries != nullptr) {
    Cell* next = libraries->next;
    std::free(libraries->file_name);
    if constexpr (requires { libraries->entry_point; })
      std::free(libraries->entry_point);
    std::free(libraries);
    libraries = next;
  }
  std::free(trace_filename);
}

void reset_modules() {
  qon::disp_tree::disp_tree_flag = qon::disp_tree::tree_none;
  qon::vcd::init_package();
  std::free(qon::vcdz::vcdz_filename);
  qon::vcdz::vcdz_filename = nullptr;
  std::free(qon::waves::wave_filename);
  qon::waves::init_package();
  qon::fst::init_package();
  free_foreign_options(qon::vpi::vpi_libraries, qon::vpi::trace_filename);
  qon::vpi::init_package();
  free_foreign_options(qon::vhpi::vhpi_libraries, qon::vhpi::trace_filename);
  qon::vhpi::init_package();
  qon::vital_annotate::init_package();
  qon::disp_rti::disp_rti_flag = false;
  std::free(qon::psl::report_filename);
  qon::psl::report_filename = nullptr;
  qon::backtraces::flag_address = false;
  offered_after_modules.clear();
}

std::string lines(std::initializer_list<const char*> ls) {
  std::string s;
  for (const char* l : ls)
    s += std::string(l) + "\n";
  return s;
}

class modules : public ::testing::Test {
 protected:
  void SetUp() override {
    register_once();
    reset_modules();
  }
  void TearDown() override { reset_modules(); }
};

TEST_F(modules, modules_feature_list) {
  EXPECT_EQ(fd1_output(qon::hooks::display_hooks_desc),
            lines({"disp-tree: display design hierarchy (--disp-tree)",
                   "vcd: save waveforms in vcf file format",
                   "vcdz: save waveforms in gzipped vcf file format",
                   "zwf: save waveforms in zwf file format",
                   "fst: dump waveform in fst file format",
                   "vpi: vpi compatible API",
                   "vhpi: vhpi compatible API",
                   "sdf-annotate: annotate vital generics from an sdf file",
                   "dump-rti: implement --dump-rti",
                   "psl: display status of psl assertion and cover",
                   "backtrace: print backtrace on errors"}));
  for (const char* name : {"disp-tree", "vcd", "vcdz", "zwf", "fst", "vpi", "vhpi", "sdf-annotate",
                           "dump-rti", "psl", "backtrace"})
    EXPECT_TRUE(qon::hooks::has_feature(name)) << name;
}

TEST_F(modules, modules_feature_bad) {
  for (const char* name : {"vc", "VCD", "disp", "vcd:", "", "backtraces", "sdf"})
    EXPECT_FALSE(qon::hooks::has_feature(name)) << name;
}

// Which entries each record has: absent (null), the do-nothing hook, or one of its own.
enum entry { ABSENT, NIL, OWN };

entry kind_of(qon::hooks::proc_hook h) {
  if (h == nullptr)
    return ABSENT;
  return h == qon::hooks::proc_hook_nil ? NIL : OWN;
}

TEST_F(modules, modules_records) {
  struct row {
    const hooks_type* hooks;
    entry help, init, start, finish;
  };
  const row rows[] = {
      {&qon::disp_tree::disp_tree_hooks, OWN, ABSENT, OWN, ABSENT},
      {&qon::vcd::vcd_hooks, OWN, OWN, OWN, OWN},
      {&qon::vcdz::vcdz_hooks, OWN, NIL, NIL, NIL},
      {&qon::waves::wave_hooks, OWN, OWN, OWN, OWN},
      {&qon::fst::fst_hooks, OWN, OWN, OWN, OWN},
      {&qon::vpi::vpi_hooks, OWN, OWN, OWN, OWN},
      {&qon::vhpi::vhpi_hooks, OWN, OWN, OWN, OWN},
      // The --sdf-dump= listing waits for the check of the outputs: the init hook lists.
      {&qon::vital_annotate::sdf_hooks, OWN, OWN, OWN, NIL},
      {&qon::disp_rti::disp_rti_hooks, OWN, ABSENT, OWN, ABSENT},
      // The report is prepared once the design is elaborated: an end at once writes it then.
      {&qon::psl::psl_hooks, OWN, OWN, OWN, OWN},
      {&qon::backtraces::backtrace_hooks, ABSENT, ABSENT, ABSENT, ABSENT},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.hooks->desc);
    EXPECT_NE(r.hooks->option, nullptr);
    EXPECT_EQ(kind_of(r.hooks->help), r.help);
    EXPECT_EQ(kind_of(r.hooks->init), r.init);
    EXPECT_EQ(kind_of(r.hooks->start), r.start);
    EXPECT_EQ(kind_of(r.hooks->finish), r.finish);
  }
}

TEST_F(modules, modules_help) {
  EXPECT_EQ(fd1_output(qon::hooks::call_help_hooks),
            lines({" --disp-tree[=KIND] disp the design hierarchy after elaboration",
                   "       KIND is inst, proc, port (default)",
                   " --vcd=FILENAME     dump signal values into a VCD file",
                   " --vcd-nodate       do not write date in VCD file",
                   " --vcd-4states      reduce std_logic to verilog 0/1/x/z",
                   " --vcd-enums        dump enumerated types",
                   " --vcdgz=FILENAME   dump signal values into a VCD gzip'ed file",
                   " --wave=FILENAME    dump signal values into a wave file",
                   " --fst=FILENAME     dump signal values into an FST file",
                   " --vpi=FILENAME      load VPI library",
                   " --vpi-trace[=FILE]  trace vpi calls to stdout or provided FILE",
                   " --vhpi=FILENAME[:ENTRYPOINT]  load VHPI library, optionally",
                   "                               provide entry point name",
                   " --vhpi-trace[=FILE]  trace vhpi calls to stdout or provided FILE",
                   " --sdf=[min=|typ=|max=]TOP=FILENAME",
                   "    annotate TOP with SDF delay file FILENAME",
                   " --dump-rti         dump Run Time Information",
                   " --psl-report=FILE  report psl result at end of simulation"}));
}

TEST_F(modules, modules_option_routing) {
  // Taken by the first module that accepts it: the modules behind it never see it.
  EXPECT_TRUE(qon::hooks::call_option_hooks("--vcd-nodate"));
  EXPECT_FALSE(qon::vcd::flag_vcd_date);
  // Declined by the VCD module, taken by the gzip'ed one.
  EXPECT_TRUE(qon::hooks::call_option_hooks("--vcdgz=o.vcd.gz"));
  EXPECT_STREQ(qon::vcdz::vcdz_filename, "o.vcd.gz");
  EXPECT_EQ(qon::vcd::vcd_filename, nullptr);
  EXPECT_TRUE(qon::hooks::call_option_hooks("--backtrace-addr"));
  EXPECT_TRUE(offered_after_modules.empty());
  // Declined by all: it reaches the end of the list.
  EXPECT_FALSE(qon::hooks::call_option_hooks("--vcd="));
  EXPECT_FALSE(qon::hooks::call_option_hooks("--psl-report="));
  EXPECT_EQ(offered_after_modules, (std::vector<std::string>{"--vcd=", "--psl-report="}));
}

TEST_F(modules, modules_option_acceptance) {
  struct row {
    const hooks_type* hooks;
    const char* option;
    bool taken;
  };
  const row rows[] = {
      {&qon::disp_tree::disp_tree_hooks, "--disp-tree", true},
      {&qon::disp_tree::disp_tree_hooks, "--disp-tree=inst", true},
      {&qon::disp_tree::disp_tree_hooks, "--disp-tre", false},
      {&qon::vcd::vcd_hooks, "--vcd=o.vcd", true},
      {&qon::vcd::vcd_hooks, "--vcd=-", true},
      {&qon::vcd::vcd_hooks, "--vcd-nodate", true},
      {&qon::vcd::vcd_hooks, "--vcd-4states", true},
      {&qon::vcd::vcd_hooks, "--vcd-enums", true},
      {&qon::vcd::vcd_hooks, "--vcd=", false},
      {&qon::vcd::vcd_hooks, "--vcd", false},
      {&qon::vcd::vcd_hooks, "--vcd-nodatex", false},
      {&qon::vcd::vcd_hooks, "--vcd-enum", false},
      {&qon::vcd::vcd_hooks, "--vcdgz=o.gz", false},
      {&qon::vcdz::vcdz_hooks, "--vcdgz=o.gz", true},
      {&qon::vcdz::vcdz_hooks, "--vcdgz=", true},
      {&qon::vcdz::vcdz_hooks, "--vcdgz", false},
      {&qon::vcdz::vcdz_hooks, "--vcd=o.vcd", false},
      {&qon::waves::wave_hooks, "--wave=w.zwf", true},
      {&qon::waves::wave_hooks, "--wave=", true},
      {&qon::waves::wave_hooks, "--wave", false},
      {&qon::fst::fst_hooks, "--fst=f.fst", true},
      {&qon::fst::fst_hooks, "--fst=", true},
      {&qon::fst::fst_hooks, "--fst", false},
      {&qon::vpi::vpi_hooks, "--vpi=lib.so", true},
      {&qon::vpi::vpi_hooks, "--vpi-trace", true},
      // The trace options open their file: an empty name is fatal (e2e/vpi.sh).
      {&qon::vpi::vpi_hooks, "--vpi-trace=/dev/null", true},
      {&qon::vpi::vpi_hooks, "--vpi=", false},
      {&qon::vpi::vpi_hooks, "--vpi", false},
      {&qon::vpi::vpi_hooks, "--vpix", false},
      {&qon::vhpi::vhpi_hooks, "--vhpi=lib.so", true},
      {&qon::vhpi::vhpi_hooks, "--vhpi=lib.so:entry", true},
      {&qon::vhpi::vhpi_hooks, "--vhpi-trace", true},
      {&qon::vhpi::vhpi_hooks, "--vhpi-trace=/dev/null", true},
      {&qon::vhpi::vhpi_hooks, "--vhpi", false},
      {&qon::vhpi::vhpi_hooks, "--vhpi-tr", false},
      {&qon::vhpi::vhpi_hooks, "--vhp", false},
      {&qon::vital_annotate::sdf_hooks, "--sdf=top=f.sdf", true},
      {&qon::vital_annotate::sdf_hooks, "--sdf=", true},
      {&qon::vital_annotate::sdf_hooks, "--sdf-dump=" sdf_sample, true},
      {&qon::vital_annotate::sdf_hooks, "--sdf-dump=", false},
      {&qon::vital_annotate::sdf_hooks, "--sdf", false},
      {&qon::disp_rti::disp_rti_hooks, "--dump-rti", true},
      {&qon::disp_rti::disp_rti_hooks, "--dump-rti=x", false},
      {&qon::disp_rti::disp_rti_hooks, "--dump-rt", false},
      {&qon::psl::psl_hooks, "--psl-report=r.json", true},
      {&qon::psl::psl_hooks, "--psl-report=", false},
      {&qon::psl::psl_hooks, "--psl-report", false},
      {&qon::backtraces::backtrace_hooks, "--backtrace-addr", true},
      {&qon::backtraces::backtrace_hooks, "--backtrace-address", false},
      {&qon::backtraces::backtrace_hooks, "--backtrace-add", false},
  };
  for (const row& r : rows) {
    reset_modules();
    EXPECT_EQ(r.hooks->option(r.option), r.taken) << r.hooks->desc << " / " << r.option;
  }
}

TEST_F(modules, modules_disp_tree_kind) {
  struct row {
    const char* option;
    qon::disp_tree::disp_tree_kind kind;
  };
  const row rows[] = {
      {"--disp-tree", qon::disp_tree::tree_port},      {"--disp-tree=port", qon::disp_tree::tree_port},
      {"--disp-tree=proc", qon::disp_tree::tree_proc}, {"--disp-tree=inst", qon::disp_tree::tree_inst},
      {"--disp-tree=none", qon::disp_tree::tree_none},
  };
  for (const row& r : rows) {
    // Start from another level so that a row that leaves the level alone is seen.
    qon::disp_tree::disp_tree_flag =
        r.kind == qon::disp_tree::tree_port ? qon::disp_tree::tree_inst : qon::disp_tree::tree_port;
    ASSERT_TRUE(qon::disp_tree::disp_tree_option(r.option));
    EXPECT_EQ(qon::disp_tree::disp_tree_flag, r.kind) << r.option;
  }
}

TEST_F(modules, modules_vcd_settings) {
  EXPECT_TRUE(qon::vcd::flag_vcd_date);
  EXPECT_FALSE(qon::vcd::flag_vcd_4states);
  EXPECT_FALSE(qon::vcd::flag_vcd_strings);
  // The flags may come before or after the file.
  for (const char* o : {"--vcd-enums", "--vcd=out.vcd", "--vcd-4states", "--vcd-nodate"})
    ASSERT_TRUE(qon::hooks::call_option_hooks(o)) << o;
  EXPECT_STREQ(qon::vcd::vcd_filename, "out.vcd");
  EXPECT_FALSE(qon::vcd::flag_vcd_date);
  EXPECT_TRUE(qon::vcd::flag_vcd_4states);
  EXPECT_TRUE(qon::vcd::flag_vcd_strings);
  EXPECT_EQ(qon::vcdz::vcdz_filename, nullptr);
}

TEST_F(modules, modules_file_names) {
  // An empty name is kept (opening it fails later); the last --wave= and --psl-report= win.
  for (const char* o : {"--vcdgz=", "--fst=", "--wave=a.zwf", "--wave=b.zwf", "--psl-report=a.json",
                        "--psl-report=b.json"})
    ASSERT_TRUE(qon::hooks::call_option_hooks(o)) << o;
  EXPECT_STREQ(qon::vcdz::vcdz_filename, "");
  EXPECT_STREQ(qon::fst::fst_filename, "");
  EXPECT_STREQ(qon::waves::wave_filename, "b.zwf");
  EXPECT_STREQ(qon::psl::report_filename, "b.json");
  ASSERT_TRUE(qon::hooks::call_option_hooks("--wave="));
  EXPECT_STREQ(qon::waves::wave_filename, "");
}

// A trace option naming a file in the test's temporary directory.
std::string trace_option(const char* name, const char* file) {
  return std::string(name) + "=" + testing::TempDir() + file;
}

TEST_F(modules, modules_vpi_settings) {
  EXPECT_FALSE(qon::vpi::flag_trace);
  std::string trace = trace_option("--vpi-trace", "t.txt");
  for (const char* o : {"--vpi=a.so", trace.c_str(), "--vpi=b.so", "--vpi=c.so"})
    ASSERT_TRUE(qon::hooks::call_option_hooks(o)) << o;
  std::vector<std::string> libs;
  for (auto* c = qon::vpi::vpi_libraries; c != nullptr; c = c->next)
    libs.emplace_back(c->file_name);
  EXPECT_EQ(libs, (std::vector<std::string>{"a.so", "b.so", "c.so"}));
  EXPECT_TRUE(qon::vpi::flag_trace);
  EXPECT_EQ(qon::vpi::trace_filename, trace.substr(std::strlen("--vpi-trace=")));
  // The file is made once the options are all decoded and checked, not by its option.
  EXPECT_EQ(qon::vpi::trace_file, nullptr);
  ASSERT_EQ(qon::foreign::trace_outputs().size(), 1u);
  EXPECT_EQ(qon::foreign::trace_outputs()[0].option, "--vpi-trace");
  qon::foreign::open_trace_files();
  FILE* file = qon::vpi::trace_file;
  ASSERT_NE(file, nullptr);
  // The last trace option decides: plain --vpi-trace means standard output.
  ASSERT_TRUE(qon::hooks::call_option_hooks("--vpi-trace"));
  EXPECT_EQ(qon::vpi::trace_filename, nullptr);
  EXPECT_EQ(qon::vpi::trace_file, stdout);
  // A VHPI trace to the same file shares the VPI trace's stream.
  std::string same = trace_option("--vhpi-trace", "t.txt");
  ASSERT_TRUE(qon::hooks::call_option_hooks(same));
  qon::foreign::open_trace_files();
  EXPECT_EQ(qon::vhpi::trace_file, file);
}

TEST_F(modules, modules_vhpi_settings) {
  for (const char* o : {"--vhpi=a.so", "--vhpi=b.so:start", "--vhpi=c.so:", "--vhpi=:e1:e2"})
    ASSERT_TRUE(qon::hooks::call_option_hooks(o)) << o;
  struct lib {
    std::string file;
    const char* entry;
  };
  const lib expected[] = {{"a.so", nullptr}, {"b.so", "start"}, {"c.so", nullptr}, {"", "e1:e2"}};
  auto* c = qon::vhpi::vhpi_libraries;
  for (const lib& e : expected) {
    ASSERT_NE(c, nullptr) << e.file;
    EXPECT_EQ(std::string(c->file_name), e.file);
    if (e.entry == nullptr)
      EXPECT_EQ(c->entry_point, nullptr) << e.file;
    else
      EXPECT_STREQ(c->entry_point, e.entry);
    c = c->next;
  }
  EXPECT_EQ(c, nullptr);
  EXPECT_FALSE(qon::vhpi::flag_trace);
  std::string trace = trace_option("--vhpi-trace", "v.txt");
  ASSERT_TRUE(qon::hooks::call_option_hooks(trace));
  EXPECT_TRUE(qon::vhpi::flag_trace);
  EXPECT_EQ(qon::vhpi::trace_filename, trace.substr(std::strlen("--vhpi-trace=")));
  ASSERT_TRUE(qon::hooks::call_option_hooks("--vhpi-trace"));
  EXPECT_EQ(qon::vhpi::trace_filename, nullptr);
}

TEST_F(modules, modules_flags) {
  ASSERT_TRUE(qon::hooks::call_option_hooks("--sdf=max=u1=f.sdf"));
  EXPECT_TRUE(qon::vital_annotate::has_sdf_option);
  EXPECT_FALSE(qon::vital_annotate::flag_dump);
  ASSERT_TRUE(qon::hooks::call_option_hooks("--sdf-dump=" sdf_sample));
  EXPECT_TRUE(qon::vital_annotate::flag_dump);
  ASSERT_TRUE(qon::hooks::call_option_hooks("--dump-rti"));
  EXPECT_TRUE(qon::disp_rti::disp_rti_flag);
  ASSERT_TRUE(qon::hooks::call_option_hooks("--backtrace-addr"));
  EXPECT_TRUE(qon::backtraces::flag_address);
}

// Options name files, but neither decoding them nor the help creates one.
TEST_F(modules, modules_no_file_created) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("unit_modules_" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto cwd = fs::current_path();
  fs::current_path(dir);
  // The trace options are the exception: they open their file, so that one that cannot be
  // written is fatal before anything runs (modules_vpi_settings).
  for (const char* o : {"--vcd=o.vcd", "--wave=o.zwf", "--fst=o.fst", "--psl-report=p.json"})
    EXPECT_TRUE(qon::hooks::call_option_hooks(o)) << o;
  fd1_output(qon::hooks::call_help_hooks);
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

// Fatal errors end the process with status 1; the diagnostics go to standard error here so that
// the death test sees them.
TEST_F(modules, modules_option_errors_bad) {
  struct row {
    std::vector<const char*> options;
    const char* message;
  };
  const row rows[] = {
      {{"--disp-tree="}, "bad argument for --disp-tree option, try --help"},
      {{"--disp-tree=PORT"}, "bad argument for --disp-tree option, try --help"},
      {{"--disp-tree=ports"}, "bad argument for --disp-tree option, try --help"},
      {{"--disp-treex"}, "bad argument for --disp-tree option, try --help"},
      {{"--vcd=a.vcd", "--vcd=b.vcd"}, "--vcd: file already set"},
      {{"--vcdgz=a.gz", "--vcd=b.vcd"}, "--vcd: file already set"},
      {{"--vcd=a.vcd", "--vcdgz=b.gz"}, "--vcdgz: file already set"},
      {{"--vcdgz=a.gz", "--vcdgz=b.gz"}, "--vcdgz: file already set"},
      {{"--fst=a.fst", "--fst=b.fst"}, "--fst: file already set"},
      {{"--fst=", "--fst="}, "--fst: file already set"},
      {{"--vpi-tracex"}, "incorrect option '--vpi-tracex'"},
      {{"--vhpi="}, "incorrect option '--vhpi='"},
      {{"--vhpix"}, "incorrect option '--vhpix'"},
      {{"--vhpi-tracex"}, "incorrect option '--vhpi-tracex'"},
  };
  for (const row& r : rows) {
    reset_modules();
    SCOPED_TRACE(r.message);
    EXPECT_EXIT(
        {
          qon::errors::set_error_stream(stderr);
          for (const char* o : r.options)
            qon::hooks::call_option_hooks(o);
          exit(0);
        },
        ::testing::ExitedWithCode(1), std::string(":error: ") + r.message + "\n$");
  }
}

}  // namespace
