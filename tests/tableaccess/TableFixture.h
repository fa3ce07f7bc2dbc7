// A scratch folder with tables for the engine tests, and ways to look at the
// files from outside: their bytes, and Debian's python3 readers.
#pragma once

#include "MakeDBF/MakeDBF.h"
#include "RTS/OutputTable.h"
#include "tableaccess/Query.h"
#include "tests/ChildProcess.h"
#include "tests/ScratchDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace rts::testing {

namespace fs = std::filesystem;

using FieldSpec = TableField;

// The output trade table's twelve fields: the tool's own description.
inline const auto& kOutFields = OutputTableFields;

inline const std::vector<std::string> kInsOut = {
    "insert into %M (CLIENTID,TICKER,OPERTYPE,PRICE,QTY,DATES,SDEL,BROCID,VAL)", "values",
    "(:CLIENTID,:TICKER,:OPERTYPE,:PRICE,:QTY,:DATE,:SDEL,:BROCID,:VAL)"};

inline uint32_t HeaderCount(const std::string& bytes) {
  return static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8 |
         static_cast<uint8_t>(bytes[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[7])) << 24;
}

// Runs a python3 program with the folder as working directory; returns its
// standard output, and fails the test on a non-zero exit.
inline std::string RunPython(const fs::path& dir, const std::string& program) {
  const fs::path script = dir / "script.py";
  WriteBytes(script, program);
  int code = -1;
  const std::string out = ShellOutput("cd " + ShellQuote(dir.string()) + " && " RTS_PYTHON " " +
                                      ShellQuote(script.string()) + " 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  return out;
}

class TableTest : public ::testing::Test {
 protected:
  std::string Dir() const { return dir_.string(); }
  fs::path File(const std::string& name) const { return dir_ / name; }

  void Create(const std::string& fileName, std::span<const FieldSpec> fields) {
    ASSERT_TRUE(CreateDbfTable(File(fileName).string(), fields));
  }
  void Create(const std::string& fileName, std::initializer_list<FieldSpec> fields) {
    Create(fileName, std::span<const FieldSpec>(fields.begin(), fields.size()));
  }

  // One record into the output table through the export's statement.
  static void InsertTrade(TQuery& q, const std::string& client, const std::string& ticker, double oper,
                          double price, double qty, Date date, const std::string& sdel = "101",
                          const std::string& broker = "BR01", const std::string& val = "SUR") {
    q.SetParamText("CLIENTID", client);
    q.SetParamText("TICKER", ticker);
    q.SetParamNumber("OPERTYPE", oper);
    q.SetParamNumber("PRICE", price);
    q.SetParamNumber("QTY", qty);
    q.SetParamDate("DATE", date);
    q.SetParamText("SDEL", sdel);
    q.SetParamText("BROCID", broker);
    q.SetParamText("VAL", val);
    q.ExecSQL();
  }

  void OpenInsert(TQuery& q, const std::string& table = "OUT") {
    q.SetDatabaseName(Dir());
    q.SetSQL(kInsOut);
    q.SetMacro("M", table);
  }

  // Every row of a statement, fields as text joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    TQuery q;
    q.SetDatabaseName(Dir());
    return Rows(q, sql);
  }
  // The same on a given query (its connection, its parameters).
  static std::vector<std::string> Rows(TQuery& q, const std::string& sql) {
    q.SetSQL(sql);
    q.Open();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) {
        if (i) row += '|';
        row += q.FieldText(i);
      }
      rows.push_back(row);
    }
    q.Close();
    return rows;
  }

  void Exec(const std::string& sql) {
    TQuery q;
    q.SetDatabaseName(Dir());
    q.SetSQL(sql);
    q.ExecSQL();
  }

  ScratchDir scratch_{"rts_tables"};
  fs::path dir_ = scratch_.path();
};

}  // namespace rts::testing
