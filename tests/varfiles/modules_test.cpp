#include <gtest/gtest.h>

#include <functional>

#include "records/records.h"
#include "varfiles/modules.h"
#include "varfiles/writer_fixture.h"

namespace {

class ModulesTest : public ProjectFolderTest {};

struct WriterCase {
  const char* what;
  const char* file;
  std::function<void()> write;
  std::string block;
  int block_length;  // what the block must measure while its values fit
};
// Listings and failure reports show the row by its inputs, not as bytes.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.what << " into " << c.file; }

class ModuleBlocks : public ModulesTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(ModuleBlocks, WritesHeaderThenTheBlockOverTheHeadOfTheFile) {
  const WriterCase& c = GetParam();
  const std::string old = Old_Body(c.file);
  AddFile(c.file, old);

  c.write();

  EXPECT_GT(PM.Handle, 0);  // left open for the next writer or the frame check to close
  EXPECT_EQ(host.open_files, 1);
  EXPECT_EQ(Content(c.file), Overwritten(old, kHeader + c.block));
  EXPECT_EQ(Content(c.file).size(), old.size());
  EXPECT_EQ(PM.Buffer_len, c.block_length);
  EXPECT_EQ(static_cast<int>(c.block.size()), c.block_length);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ModuleBlocks,
    ::testing::Values(
        WriterCase{"HumanZero", "human.inc", [] { human_(0); }, Human_Block("   0.00000"), 55},
        WriterCase{"HumanRounded", "human.inc", [] { human_(0.0004333); },
                   Human_Block("   0.00043"), 55},
        WriterCase{"Ground", "ground.inc", [] { GROUND_(3.5, 5.196152428); },
                   Ground_Block("   3.50000", "   5.19615"), 91},
        WriterCase{"GroundNegative", "ground.inc", [] { GROUND_(-999.99999, 9999.99999); },
                   Ground_Block("-999.99999", "9999.99999"), 91},
        WriterCase{"ZaveHalf", "ZAVE.inc", [] { ZAVE_(0.5, 0, 0); },
                   Zave_Block("   0.50000", "   0.00000", "   0.00000"), 209},
        WriterCase{"ZaveOrder", "ZAVE.inc", [] { ZAVE_(0.996, -1.25, 2); },
                   Zave_Block("   0.99600", "  -1.25000", "   2.00000"), 209},
        // Wider numbers widen the block, one character per further digit.
        WriterCase{"HumanWide", "human.inc", [] { human_(10000); }, Human_Block("10000.00000"),
                   56},
        WriterCase{"GroundWide", "ground.inc", [] { GROUND_(-1000, 123456); },
                   Ground_Block("-1000.00000", "123456.00000"), 94}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.what; });

TEST_F(ModulesTest, EachWriterClosesThePreviousFileAndRepeatsTheHeader) {
  AddFile("human.inc");
  AddFile("ground.inc");

  human_(0.1);
  GROUND_(4, 5);

  EXPECT_EQ(host.max_open_files, 1);
  EXPECT_EQ(host.open_files, 1);  // only ground.inc is still open
  EXPECT_GT(PM.Handle, 0);
  EXPECT_EQ(Content("human.inc"), kHeader + Human_Block("   0.10000"));
  EXPECT_EQ(Content("ground.inc"), kHeader + Ground_Block("   4.00000", "   5.00000"));
}

TEST_F(ModulesTest, MissingFileIsNotCreatedAndTheNextWriterClosesNothing) {
  AddFile("ZAVE.inc");

  GROUND_(3.5, 5.196152428);
  EXPECT_FALSE(Exists("ground.inc"));
  EXPECT_LT(PM.Handle, 0);

  ZAVE_(1, 0, 0);
  EXPECT_EQ(host.open_files, 1);
  EXPECT_EQ(Content("ZAVE.inc"), kHeader + Zave_Block("   1.00000", "   0.00000", "   0.00000"));
}

}  // namespace
