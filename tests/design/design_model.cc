// The introspection model over the elaborated test_spi_link1.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qon-avhpi.hh"
#include "qon-processes.hh"
#include "qon-rtis_types.hh"

using namespace qon::avhpi;

namespace {

// vhpi_get_str returns the full length of the name even when it was cut to fit, so the length is
// capped at the buffer size: a 300-character name yields its first 256 characters instead of a
// read past buf.
std::string name_of(const vhpihandlet& h, vhpistrpropertyt prop = VHPINAMEP) {
  char buf[256];
  int32_t len = vhpi_get_str(prop, h, buf);
  return std::string(buf, size_t(std::min<int32_t>(len, sizeof buf)));
}

// Names come back in scan order, which the callers compare as well. The loop stops on any status
// other than AVHPIERROROK, so it doesn't tell the end of the list from an error; model_packages
// checks that status itself.
std::vector<std::string> scan_names(vhpionetomanyt rel, const vhpihandlet& ref) {
  std::vector<std::string> names;
  vhpihandlet it, h;
  EXPECT_EQ(vhpi_iterator(rel, ref, it), AVHPIERROROK);
  while (vhpi_scan(it, h) == AVHPIERROROK)
    names.push_back(name_of(h));
  return names;
}

// Returns the first region whose name matches exactly, including case. When there is none, the
// test is marked as failed but keeps running, with null_handle as the result.
vhpihandlet child_region(const vhpihandlet& ref, const std::string& name) {
  vhpihandlet it, h;
  vhpi_iterator(VHPIINTERNALREGIONS, ref, it);
  while (vhpi_scan(it, h) == AVHPIERROROK)
    if (name_of(h) == name)
      return h;
  ADD_FAILURE() << "no region " << name;
  return null_handle;
}

}  // namespace

TEST(design_model, model_root_declarations) {
  vhpihandlet root;
  get_root_inst(root);
  EXPECT_EQ(name_of(root), "test_spi_link1");
  std::vector<std::string> want = {"state", "clk",  "reset",    "en",       "din",      "miso",     "busy",      "dout",
                                   "sclk",  "mosi", "busy_ref", "dout_ref", "sclk_ref", "mosi_ref", "clk_period"};
  EXPECT_EQ(scan_names(VHPIDECLS, root), want);
}

TEST(design_model, model_root_regions) {
  vhpihandlet root;
  get_root_inst(root);
  std::vector<std::string> want = {"m", "clk_process", "stim_proc", "genere_miso", "P0", "P1", "P2", "P3", "P4"};
  EXPECT_EQ(scan_names(VHPIINTERNALREGIONS, root), want);
}

TEST(design_model, model_instance_ports_and_names) {
  vhpihandlet root;
  get_root_inst(root);
  vhpihandlet m = child_region(root, "m");
  std::vector<std::string> decls = scan_names(VHPIDECLS, m);
  // Stops the test here if the list is too short, since the copy of the first 10 entries and the
  // read of decls[10] below need at least 11.
  ASSERT_GE(decls.size(), 11u);
  std::vector<std::string> ports(decls.begin(), decls.begin() + 10);
  std::vector<std::string> want = {"rst", "clk", "en", "din", "miso", "sclk", "mosi", "dout", "busy", "state"};
  EXPECT_EQ(ports, want);
  EXPECT_EQ(decls[10], "t_etat");

  vhpihandlet it, clk;
  vhpi_iterator(VHPIDECLS, m, it);
  // The first scan yields rst and the second overwrites it with clk, following the port order
  // checked above.
  vhpi_scan(it, clk);
  vhpi_scan(it, clk);
  EXPECT_EQ(name_of(clk, VHPIFULLNAMEP), ":test_spi_link1:m:clk");
  EXPECT_EQ(vhpi_get_mode(clk), VHPIINMODE);
  // A buffer too small for the name still reports its full length.
  char small[4];
  // The full name has 21 characters, and 21 is returned although small holds 4. Those 4 are filled
  // with no terminating null, so the string below is built with an explicit length.
  EXPECT_EQ(vhpi_get_str(VHPIFULLNAMEP, clk, small), int32_t(strlen(":test_spi_link1:m:clk")));
  EXPECT_EQ(std::string(small, 4), ":tes");
}

TEST(design_model, model_packages) {
  vhpihandlet it, h;
  get_package_inst(it);
  std::vector<std::string> names;
  avhpierrort st;
  // The last status is kept so that the check after the loop can tell a normal end of the
  // iteration from an error that cut it short.
  while ((st = vhpi_scan(it, h)) == AVHPIERROROK)
    names.push_back(name_of(h));
  EXPECT_EQ(st, AVHPIERRORITERATOREND);
  EXPECT_EQ(names, (std::vector<std::string>{"standard", "textio", "std_logic_1164"}));
}

TEST(design_model, model_std_ulogic_found_once) {
  qon::rtis_types::search_types_rti();
  zelk_rti_access first = qon::rtis_types::ieee_std_logic_1164_std_ulogic_rti_ptr;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->kind, ZELK_RTIK_TYPE_E8);
  EXPECT_TRUE(qon::rtis_types::search_types_rti_done);
  // A second search must leave the pointer found by the first one unchanged.
  qon::rtis_types::search_types_rti();
  EXPECT_EQ(qon::rtis_types::ieee_std_logic_1164_std_ulogic_rti_ptr, first);
  EXPECT_STREQ(reinterpret_cast<const zelk_rtin_type_enum*>(first)->name, "std_ulogic");
}

TEST(design_model, model_process_table) {
  EXPECT_EQ(qon::processes::get_nbr_processes(), 9);
  EXPECT_EQ(qon::processes::get_nbr_sensitized_processes(), 7);
}
