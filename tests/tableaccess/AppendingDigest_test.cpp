// The digest of a table taken while an export-like writer appends to it
// in one write transaction: the same as reading the finished file, or none
// when the file is not the table the digest expected.
#include "tableaccess/AppendingDigest.h"

#include "TableFixture.h"

namespace rts::testing {
namespace {

class AppendingDigestTest : public TableTest {
 protected:
  void Append(TQuery& q, int records) {
    for (int i = 0; i < records; ++i)
      InsertTrade(q, std::to_string(100000 + i), "GAZP", i % 2, 0.142 * i, i + 1, Date{2004, 9, 5},
                  std::to_string(i));
  }
};

TEST_F(AppendingDigestTest, EqualsTheFinishedFileOrIsNone) {
  struct Case {
    const char* name;
    int before;       // records in the table already
    bool empty;       // emptied in the transaction first, as a new export does
    int announced;    // records the digest is told to expect
    int appended;     // records the writer appends
    bool digest;      // a digest is expected
  } cases[] = {
      {"new table, several blocks", 0, false, 70000, 70000, true},
      {"appended to records there", 5, false, 300, 300, true},
      {"emptied first", 40, true, 1000, 1000, true},
      {"one record refused", 0, false, 10, 9, false},
      {"nothing appended", 3, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(File("OUT.DBF"));
    ASSERT_TRUE(CreateOutputTable(File("OUT.DBF").string()));
    if (c.before > 0) {
      TQuery q;
      OpenInsert(q);
      Append(q, c.before);
    }
    TQuery q;
    OpenInsert(q);
    q.StartTransaction();
    if (c.empty) {
      q.SetSQL("delete from OUT");
      q.ExecSQL();
      OpenInsert(q);
    }
    dbf::AppendingDigest digest(File("OUT.DBF").string());
    digest.Follow(static_cast<uint64_t>(c.announced));
    Append(q, c.appended);
    q.Commit();
    const std::optional<FileDigest> taken = digest.Finish();
    const std::optional<FileDigest> read = DigestFile(File("OUT.DBF").string());
    ASSERT_TRUE(read);
    ASSERT_EQ(taken.has_value(), c.digest);
    if (taken) {
      EXPECT_EQ(taken->size, read->size);
      EXPECT_EQ(taken->sha256, read->sha256);
    }
  }
}

TEST_F(AppendingDigestTest, NoTableNoDigest) {
  WriteBytes(File("NOT.DBF"), "no table at all");
  dbf::AppendingDigest notTable(File("NOT.DBF").string());
  notTable.Follow(1);
  EXPECT_FALSE(notTable.Finish());
  dbf::AppendingDigest missing(File("MISSING.DBF").string());
  missing.Follow(1);
  EXPECT_FALSE(missing.Finish());
}

}  // namespace
}  // namespace rts::testing
