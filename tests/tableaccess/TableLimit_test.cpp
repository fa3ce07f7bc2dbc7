// The format's limit of 2 GiB: the most records a table holds, and an
// append past it refused whole, naming the room left, before anything is
// written (a sparse table near the limit stands in for a full one).
#include "tableaccess/DbfFile.h"
#include "tableaccess/DbfHeader.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/Query.h"

#include "TableFixture.h"
#include "tests/NearlyFullTable.h"

#include <gmock/gmock.h>

namespace rts::testing {
namespace {

using ::testing::HasSubstr;

TEST(TableLimit, MostRecordsAndTheRoomInWords) {
  // The output table (header 417, records 171): 2,147,483,648 bytes less
  // the header and the end mark, in whole records.
  EXPECT_EQ(dbf::MaxRecords(417, 171), 12558381u);
  EXPECT_EQ(417 + 12558381ull * 171 + 1, 2147483569ull);  // the next record would not fit
  EXPECT_EQ(dbf::MaxRecords(33 + 32, 1), (uint64_t{1} << 31) - 66);
  struct Case {
    uint64_t room;
    const char* ends;
  } cases[] = {{0, "больше нельзя добавить ни одной записи"},
               {1, "можно добавить ещё не более 1 записи"},
               {2, "не более 2 записей"},
               {11, "не более 11 записей"},
               {21, "не более 21 записи"},
               {12558381, "не более 12558381 записи"}};
  for (const Case& c : cases) {
    const std::string reason = dbf::TableLimitReason(c.room);
    EXPECT_THAT(reason, HasSubstr("файл dBASE III не может быть больше 2 ГБ")) << c.room;
    EXPECT_THAT(reason, ::testing::EndsWith(c.ends)) << c.room;
  }
}

class TableLimitTest : public TableTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateOutputTable(File("OUT.DBF").string()));
    FillUpTo(File("OUT.DBF").string(), 2);
  }
  // The header's record count and the file's size: what a refusal must
  // leave as it was.
  std::pair<uint32_t, uintmax_t> State() const {
    std::ifstream in(File("OUT.DBF"), std::ios::binary);
    std::string head(32, '\0');
    in.read(head.data(), 32);
    return {HeaderCount(head), fs::file_size(File("OUT.DBF"))};
  }
  // Runs `sql`; the engine's message when it was refused ("" when it ran).
  std::string Refusal(TQuery& q, const std::string& sql) {
    q.SetSQL(sql);
    try {
      q.ExecSQL();
      return "";
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(e.FileFailure()) << e.what();  // the action stops, as on a full disk
      return e.what();
    }
  }
};

TEST_F(TableLimitTest, AppendsPastTheLimitAreRefusedWholeNamingTheRoom) {
  const auto before = State();
  TQuery q;
  q.SetDatabaseName(Dir());
  EXPECT_THAT(Refusal(q, "insert into OUT (CLIENTID) values ('1'), ('2'), ('3')"),
              HasSubstr("можно добавить ещё не более 2 записей"));
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Refusal(q, "insert into OUT (CLIENTID) values ('1'), ('2')"), "");
  EXPECT_EQ(State().first, before.first + 2);
  EXPECT_EQ(State().second, before.second + 2 * 171);
  const auto full = State();
  EXPECT_THAT(Refusal(q, "insert into OUT (CLIENTID) values ('3')"),
              HasSubstr("больше нельзя добавить ни одной записи"));
  EXPECT_EQ(State(), full);
  // What does not add a record still works on a full table.
  EXPECT_EQ(Refusal(q, "update OUT set CLIENTID = '9' where rowid = " + std::to_string(full.first)), "");
  EXPECT_EQ(Rows("select CLIENTID from OUT where rowid = " + std::to_string(full.first)),
            std::vector<std::string>{"9"});
}

TEST_F(TableLimitTest, InAWriteTransactionTheRecordsBeforeTheLimitStay) {
  const auto before = State();
  TQuery q;
  OpenInsert(q);
  q.StartTransaction();
  InsertTrade(q, "1", "A", 1, 1, 1, Date{2003, 3, 5});
  InsertTrade(q, "2", "B", 1, 1, 1, Date{2003, 3, 5});
  try {
    InsertTrade(q, "3", "C", 1, 1, 1, Date{2003, 3, 5});
    ADD_FAILURE() << "a record past the limit was taken";
  } catch (const EDatabaseError& e) {
    EXPECT_TRUE(e.FileFailure());
    EXPECT_THAT(e.what(), HasSubstr("OUT"));
    EXPECT_THAT(e.what(), HasSubstr("больше нельзя добавить ни одной записи"));
  }
  q.Commit();
  EXPECT_EQ(State().first, before.first + 2);
  EXPECT_EQ(State().second, before.second + 2 * 171);
}

}  // namespace
}  // namespace rts::testing
