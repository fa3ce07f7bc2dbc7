// The shared lock of a table's readers (TableReadLock): refused while a
// writer holds the table, unless the writer ends within the wait; readers
// share it, and the engine's writers wait for it and then fail busy, the
// file untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "tableaccess/TableReadLock.h"
#include "tests/HeldTable.h"
#include "tests/tableaccess/TableFixture.h"

namespace rts::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

class TableReadLockTest : public TableTest {
 protected:
  void SetUp() override {
    Create("OUT.DBF", kOutFields);
    TQuery q;
    OpenInsert(q);
    InsertTrade(q, "1", "A", 1, 1, 1, {2016, 4, 4});
  }
  std::string Path() const { return File("OUT.DBF").string(); }
};

TEST_F(TableReadLockTest, BusyWhileAWriterHoldsTheTableUnlessItEndsWithinTheWait) {
  HeldTable writer(File("OUT.DBF"));
  try {
    dbf::TableReadLock hold(Path(), "OUT");
    ADD_FAILURE() << "read a table a writer holds";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("таблица OUT (" + Path() + "): таблица занята другой программой"));
    EXPECT_TRUE(e.FileFailure());
  }
  const auto t0 = Clock::now();
  EXPECT_THROW(dbf::TableReadLock(Path(), "OUT", 0.3), EDatabaseError);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(250));

  writer.ReleaseAfter(std::chrono::milliseconds(300));
  const dbf::TableReadLock hold(Path(), "OUT", 30);
  EXPECT_TRUE(hold.Held());
}

TEST_F(TableReadLockTest, ReadersShareAndWritersWaitThenFailBusy) {
  const std::string before = ReadBytes(File("OUT.DBF"));
  {
    const dbf::TableReadLock first(Path(), "OUT"), second(Path(), "OUT");
    EXPECT_TRUE(first.Held() && second.Held());
    EXPECT_THAT(Rows("select CLIENTID from OUT"), ElementsAre("1"));
    TQuery q;
    OpenInsert(q);
    try {
      InsertTrade(q, "2", "B", 1, 1, 1, {2016, 4, 4});
      ADD_FAILURE() << "a writer wrote under the readers' lock";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr("таблица занята другой программой"));
    }
    EXPECT_EQ(ReadBytes(File("OUT.DBF")), before);
  }
  TQuery q;
  OpenInsert(q);
  InsertTrade(q, "2", "B", 1, 1, 1, {2016, 4, 4});  // the readers are gone
  EXPECT_THAT(Rows("select CLIENTID from OUT"), ElementsAre("1", "2"));
}

// What is no table file is not held and not waited on: the statement that
// reads it tells what is wrong.
TEST_F(TableReadLockTest, NothingHeldForAMissingFileOrAPipe) {
  EXPECT_FALSE(dbf::TableReadLock(File("NONE.DBF").string(), "NONE").Held());
  ASSERT_EQ(::mkfifo(File("PIPE.DBF").c_str(), 0600), 0);
  EXPECT_FALSE(dbf::TableReadLock(File("PIPE.DBF").string(), "PIPE", 5).Held());
}

}  // namespace
}  // namespace rts::testing
