// The conversion of a mid-size map pinned byte for byte: the OSM file, the
// POI catalog and manifest of a one-worker run, and the rows of its staging
// database. Speed work must leave every one of them as it is; a change that
// means to alter the output updates the sums here on purpose.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/command.hpp"
#include "vector/stage/sqlite.hpp"

using namespace vector_export;

namespace {

std::string sha256(const std::string& path)
{
    std::string command = "sha256sum '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    char digest[65] = {};
    size_t got = std::fread(digest, 1, 64, pipe);
    pclose(pipe);
    return std::string(digest, got);
}

// Every row of the three tables in id order, one line each.
std::string stageRows(const std::string& path)
{
    Database db;
    if (!db.open(path, SQLITE_OPEN_READONLY)) return "cannot open";
    std::string text;
    for (const char* select : {"SELECT id,lon,lat,tags FROM nodes ORDER BY id", "SELECT id,refs,tags FROM ways ORDER BY id",
                               "SELECT id,lon,lat,tags FROM pois ORDER BY id"}) {
        Statement statement(db, select);
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement.get()); ++column) {
                if (column) text += '|';
                text += columnText(statement.get(), column);
            }
            text += '\n';
        }
        text += "--\n";
    }
    return text;
}

TEST(Checksums, MidSizeMapConvertsToTheSameBytes)
{
    TempDir dir;
    CommandResult r = runVextrel({"--input", testMap("mid.img"), "--output", "out.osm", "--jobs", "1", "--keep-temp",
                                  "--poi-types-out", "types.csv", "--poi-examples", "5", "--poi-manifest",
                                  "manifest.csv"},
                                 dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    writeFile(dir / "rows.txt", stageRows(dir / "out.osm.stage.sqlite.worker0.sqlite"));
    EXPECT_EQ(sha256(dir / "out.osm"), "c044ebfcacdafe7c4b06803497b84b1a7d275eb909ec5121b0769149ec72ed26");
    EXPECT_EQ(sha256(dir / "types.csv"), "398853b219f1ddea4dbdbbebb6ce54680eae0dc8108281b932106800c2accdba");
    EXPECT_EQ(sha256(dir / "manifest.csv"), "4dbbe61398fbfec18f704b1582121703ab2cda2bbbe87b5c8cf399ae7bb7d82f");
    EXPECT_EQ(sha256(dir / "rows.txt"), "7818c27982419abeb24972a7b704c459bbf839f2efc469ca98fa3451dc1451b9");
}

} // namespace
