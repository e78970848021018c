// Restores end to end: dbbackup restore and backup restore of the built
// program against a fake panel whose "/drawer-logs" subscription stream is
// scripted, and volume restores.
#include <gtest/gtest.h>

#include <signal.h>

#include "commands/commands.h"
#include "support/event.h"
#include "support/log_peer.h"
#include "support/storage_fixture.h"

namespace {

using json = nlohmann::json;
using backup_test::kSecret;
using fake::call;
using fake::drop;
using fake::receive;
using fake::refuse;
using fake::reply;
using fake::replyError;
using fake::replyLine;
using fake::replyStarted;
using fake::replyStopped;
using fake::send;

// The fake panel serves this as the database's password and a scripted log line echoes it, so a
// test can demand that it appears nowhere in the program's output.
const std::string kDbPassword = "pg-password-kept-private";

// The panel's answers hold lists even for a single entry, so this wraps one object as [object].
// Calling json::array outright keeps the braces from being read as an object or a copy.
json one(const json& object) { return json::array({object}); }

// shop/db (postgres, with a backup on destination d1 under prefix "db"),
// shop/api (an application), shop/stack (a compose stack whose service
// "pg" is backed up) and shop/cache (redis).
json catalogue() {
  // The ids given here (pg1, a1, c1) come back as databaseId or id in the requests the tests
  // compare, so changing one means changing those expected strings too.
  return one(fake::project(
      "p1", "shop",
      one(fake::environment("e1", "production",
                            {{"postgres", one(fake::service("postgres", "pg1", "db"))},
                             {"applications", one(fake::service("application", "a1", "api"))},
                             {"compose", one(fake::service("compose", "c1", "stack"))},
                             {"redis", one(fake::service("redis", "r1", "cache"))}}))));
}

// A panel behind a scripted subscription peer, registered as "prod".
struct RestoreStage {
  // The peer is built from the panel, and members are initialized in the order they are declared,
  // so the panel has to stay above it.
  fake::Panel panel;
  fake::LogPeer peer{panel, fake::kPanelKey};
  fake::Sandbox box;
  // The default endpoint leads to no store that a test starts. Restores of a file named outright
  // run with it, and only the test that looks for the newest stored file passes a real store's
  // endpoint.
  explicit RestoreStage(const std::string& endpoint = "http://127.0.0.1:1") {
    panel.seedProjects(catalogue());
    // With no --database option the restore goes into databaseName, "shop". The backup's appName
    // and prefix together give the folder "db-pg1/db/" in which the newest file is searched.
    panel.on("postgres.one",
             fake::ok({{"databaseName", "shop"},
                       {"databasePassword", kDbPassword},
                       {"backups", one({{"backupId", "b1"}, {"prefix", "db"}, {"destinationId", "d1"},
                                        {"database", "shop"}, {"appName", "db-pg1"}})}}));
    // The backup of service "pg" carries the type, the database and the user, so a restore with
    // --service pg needs no --type. A service without such a record has nothing to take them from.
    panel.on("compose.one",
             fake::ok({{"backups", one({{"backupId", "b2"}, {"prefix", "stack"}, {"destinationId", "d1"},
                                        {"serviceName", "pg"}, {"databaseType", "postgres"}, {"database", "app"},
                                        {"metadata", {{"postgres", {{"databaseUser", "app"}}}}}})}}));
    // Restoring the panel itself takes its destination from this web-server backup: d1 in the
    // expected request comes from here, since the command line names none.
    panel.on("user.getBackups",
             fake::ok({{"id", "u1"}, {"backups", one({{"backupId", "w1"}, {"databaseType", "web-server"},
                                                      {"prefix", "dokploy-web-server"}, {"destinationId", "d1"}})}}));
    // Every volume listing gets this answer, whichever service is asked about. A test that needs
    // the listing to fail sets its own reply over this one.
    panel.on("volumeBackups.list", fake::ok(one({{"volumeBackupId", "v1"}, {"volumeName", "data"},
                                                 {"prefix", "vols"}, {"destinationId", "d1"}})));
    panel.on("destination.all", fake::ok(one(backup_test::destination("d1", "main", endpoint))));
    // This version is what the errors about an unsupported procedure quote, so their expected
    // texts repeat it.
    panel.on("settings.getDokployVersion", fake::ok("v0.30.2"));
    // The registered address is the peer's and not the panel's, so that the program's subscription
    // reaches the script. Ordinary calls take the same address and get the replies set on the
    // panel.
    box.writePanels({{"prod", peer.url(), fake::kPanelKey}});
  }
  // The heading opens the program's plain output for a panel and contains the peer's address,
  // which is known only at run time, so the tests put it before each expected text.
  std::string heading() const { return fake::heading("prod", peer.url()); }
};

// The --yes is needed because the program is run without a terminal to ask on. Tests that want
// another form copy this list and append to it, or write their own arguments.
const std::vector<std::string> kRestoreDb = {"dbbackup", "restore", "prod", "shop/db", "--file", "db/a.sql.gz",
                                             "--yes"};

// Each case scripts what the panel sends and expects the log unchanged except for masking and
// escaping, then one verdict line. The verdict comes from what the log says: the success line is
// enough even if the stream stays open, while a stopped stream without that line is a failure.
TEST(Restore, StreamsThePanelsLogAndExitsByItsVerdict) {
  struct Case {
    std::string name;
    // The script starts with receive() wherever the connection is accepted, since the client's
    // request has to be in before the panel can answer it. Only the refused upgrade has no such
    // step.
    fake::Script script;
    std::string out;  // after the heading: the log, then the verdict
    int status;
  };
  // This line follows the log only when the restore succeeded. The failing cases leave it out, so
  // a success claimed too early would break their comparison.
  const std::string done = "  restored shop/db from db/a.sql.gz\n";
  // In the first case two of the masked values are known from the panel's records, but 'unknown
  // value' and other-value are in none, so they can be masked only by the name in front of them.
  // The quoted one must go whole, space included. The escape byte \x1b is expected as the four
  // visible characters \x1b, so that a log line cannot recolour the terminal.
  const std::vector<Case> cases = {
      {"lines, then success and stopped",
       {receive(), replyStarted(), replyLine("Starting restore..."),
        replyLine("Executing command: rclone cat --s3-secret-access-key=" + kSecret + " :s3:b/db/a.sql.gz"),
        replyLine("PGPASSWORD=" + kDbPassword + " pg_restore\x1b[31m"),
        replyLine("docker exec -e MYSQL_ROOT_PASSWORD='unknown value' db mysql --password=other-value"),
        replyLine("Restore completed successfully!"),
        replyStopped()},
       "Starting restore...\nExecuting command: rclone cat --s3-secret-access-key=*** :s3:b/db/a.sql.gz\n"
       "PGPASSWORD=*** pg_restore\\x1b[31m\ndocker exec -e MYSQL_ROOT_PASSWORD=*** db mysql --password=***\n"
       "Restore completed successfully!\n" + done,
       0},
      {"success on a panel that never stops the stream",
       {receive(), replyStarted(), replyLine("Restore completed successfully!")},
       "Restore completed successfully!\n" + done, 0},
      {"an error line",
       {receive(), replyStarted(), replyLine("Starting restore..."),
        replyLine("Error: Command failed: docker ps --filter name=db-pg1")},
       "Starting restore...\nError: Command failed: docker ps --filter name=db-pg1\n"
       "  error: the restore of shop/db failed: Error: Command failed: docker ps --filter name=db-pg1\n",
       1},
      {"an error message",
       {receive(), replyError("You are not allowed to restore", "UNAUTHORIZED")},
       "  error: the panel refused the restore: You are not allowed to restore\n", 1},
      {"no such procedure",
       {receive(), replyError("No procedure found on path \"backup.restoreBackupWithLogs\"", "NOT_FOUND")},
       "  error: backup.restoreBackupWithLogs is not supported by this panel version (v0.30.2)\n", 1},
      {"stopped without success",
       {receive(), replyStarted(), replyLine("Starting restore..."), replyStopped()},
       "Starting restore...\n  error: the panel's restore log ended without saying that the restore of shop/db "
       "completed\n",
       1},
      {"a cut connection",
       {receive(), replyStarted(), replyLine("Starting restore..."), drop()},
       "Starting restore...\n  error: GET \"URL/drawer-logs\": connection closed without a close frame\n", 1},
      {"a refused upgrade", {refuse(502, "bad gateway")},
       "  error: GET \"URL/drawer-logs\": 502 Bad Gateway: bad gateway\n", 1},
      {"a message that is not of the protocol",
       {receive(), reply(R"({"id":{id},"result":{"type":"bogus"}})")},
       "  error: the panel's subscription stream sent a message that is neither a result nor an error: "
       "{\"id\":1,\"result\":{\"type\":\"bogus\"}}\n",
       1},
  };
  // A new stage for each case keeps the peer's records apart. The check for exactly one upgrade
  // would otherwise count the connections of the earlier cases.
  for (const Case& c : cases) {
    RestoreStage stage;
    stage.peer.on("/drawer-logs", c.script);
    fake::RunResult r = stage.box.run(kRestoreDb);
    std::string out = c.out;
    // The peer's address is not known when the table is written, so expected texts hold the
    // placeholder URL, three characters long, and it is replaced here. Only the first occurrence
    // is, which is enough because no case has two.
    if (const size_t at = out.find("URL"); at != std::string::npos)
      out.replace(at, 3, stage.peer.url());
    EXPECT_EQ(r.out, stage.heading() + out) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    backup_test::expectNoSecret(r.out + r.err);
    // Both streams are joined before the search, so a password that leaks through stderr fails the
    // test just as one in the log does.
    EXPECT_EQ((r.out + r.err).find(kDbPassword), std::string::npos) << c.name;
    EXPECT_EQ((r.out + r.err).find(fake::kPanelKey), std::string::npos) << c.name;
    // One upgrade also for the cut and the refused connection means that the program does not try
    // again by itself. It is an ASSERT because the next line reads element 0.
    ASSERT_EQ(stage.peer.upgrades().size(), 1u) << c.name;
    // The panel's key has to travel with the upgrade request itself, as the subscription is
    // authorized there and the one message sent later does not carry it.
    EXPECT_EQ(stage.peer.upgrades()[0].key, fake::kPanelKey) << c.name;
  }
}

// Ctrl-C while the panel's log comes ends the stream, and the error says
// that the panel's restore may go on without it.
TEST(Restore, CtrlCEndsTheLogAndSaysTheRestoreMayGoOn) {
  // The three kinds of restore are expected to treat the interruption alike, with the same error
  // text and the same exit status.
  const std::vector<std::vector<std::string>> lines = {
      kRestoreDb,
      {"backup", "restore", "prod", "--file", "dokploy-web-server/w.zip", "--yes"},
      {"volbackup", "restore", "prod", "shop/api", "--volume", "data", "--file", "api-a1/vols/data-1.tar", "--yes"},
  };
  for (const auto& args : lines) {
    const std::string name = args[0];
    RestoreStage stage;
    fake::Event logging;  // the first line is out; the stream stays open
    // The script has no stopped step and no drop, so the stream cannot end by itself. The event
    // fires after the first line has been sent, which makes sure that the signal arrives while the
    // log is open.
    stage.peer.on("/drawer-logs",
                  {receive(), replyStarted(), replyLine("Starting restore..."), call([&] { logging.notify(); })});
    fake::Running running = stage.box.start(args);
    // A plain EXPECT lets the test go on to signal the program and wait for it even when the event
    // never came, so that it is not left running.
    EXPECT_TRUE(logging.wait()) << name;
    running.signal(SIGINT);
    fake::RunResult r = running.wait();
    // The line was sent before the signal, but whether the program had read
    // it by then is the machine's timing: with it or without, the error
    // comes last.
    const std::string error = "  error: interrupted: the panel's restore may go on by itself; its log is in the panel\n";
    // A condition joined with || prints no values when it fails, so the output is added to the
    // message by hand.
    EXPECT_TRUE(r.out == stage.heading() + "Starting restore...\n" + error || r.out == stage.heading() + error)
        << name << "\n" << r.out;
    EXPECT_EQ(r.err, "") << name;
    // 130 is the shell's convention for a program ended by a signal: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(r.status, 130) << name;
  }
}

// The message is compared as text, not as parsed JSON, so it also fixes the order of the keys.
// nlohmann::json writes object keys alphabetically, which is why backupFile comes first and path
// last.
TEST(Restore, AsksTheSubscriptionWithThePanelsOwnInput) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string start;  // the client's one message
  };
  // Only the second case passes --database, and only its databaseName changes, from "shop" to
  // "copy". The compose case has backupType "compose", the id of the stack and a metadata object
  // that joins the backup's own metadata with the service name. The web server has no service, so
  // its databaseId is empty.
  const std::vector<Case> cases = {
      {"a database, its own name",
       kRestoreDb,
       R"({"id":1,"jsonrpc":"2.0","method":"subscription","params":{"input":{"json":{"backupFile":"db/a.sql.gz",)"
       R"("backupType":"database","databaseId":"pg1","databaseName":"shop","databaseType":"postgres",)"
       R"("destinationId":"d1","metadata":{}}},"path":"backup.restoreBackupWithLogs"}})"},
      {"a database under another name",
       {"dbbackup", "restore", "prod", "shop/db", "--file", "db/a.sql.gz", "--database", "copy", "--yes"},
       R"({"id":1,"jsonrpc":"2.0","method":"subscription","params":{"input":{"json":{"backupFile":"db/a.sql.gz",)"
       R"("backupType":"database","databaseId":"pg1","databaseName":"copy","databaseType":"postgres",)"
       R"("destinationId":"d1","metadata":{}}},"path":"backup.restoreBackupWithLogs"}})"},
      {"a service of a compose stack, as its backup names it",
       {"dbbackup", "restore", "prod", "shop/stack", "--service", "pg", "--file", "stack/a.sql.gz", "--yes"},
       R"({"id":1,"jsonrpc":"2.0","method":"subscription","params":{"input":{"json":{"backupFile":"stack/a.sql.gz",)"
       R"("backupType":"compose","databaseId":"c1","databaseName":"app","databaseType":"postgres",)"
       R"("destinationId":"d1","metadata":{"postgres":{"databaseUser":"app"},"serviceName":"pg"}}},)"
       R"("path":"backup.restoreBackupWithLogs"}})"},
      {"the web server",
       {"backup", "restore", "prod", "--file", "dokploy-web-server/w.zip", "--yes"},
       R"({"id":1,"jsonrpc":"2.0","method":"subscription","params":{"input":{"json":{)"
       R"("backupFile":"dokploy-web-server/w.zip","backupType":"database","databaseId":"",)"
       R"("databaseName":"dokploy","databaseType":"web-server","destinationId":"d1","metadata":{}}},)"
       R"("path":"backup.restoreBackupWithLogs"}})"},
  };
  for (const Case& c : cases) {
    RestoreStage stage;
    stage.peer.on("/drawer-logs", {receive(), replyStarted(), replyLine("Restore completed successfully!")});
    fake::RunResult r = stage.box.run(c.args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    // The program has exited by now, so one message means that nothing else was sent on the
    // stream, not even to end the subscription.
    ASSERT_EQ(stage.peer.received().size(), 1u) << c.name;
    EXPECT_EQ(stage.peer.received()[0], c.start) << c.name;
  }
}

// Redis has no restore at all, a compose stack needs to be told which service is meant, and a
// service that no backup names also needs its database type. All three are settled from the
// panel's records, before the stream is opened.
TEST(Restore, RefusesWhatItCannotRestoreBeforeAsking) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"dbbackup", "restore", "prod", "shop/cache", "--file", "x", "--yes"}, "restores support postgres/mysql/mariadb/mongo/libsql"},
      {{"dbbackup", "restore", "prod", "shop/stack", "--file", "x", "--yes"}, "pass --service S"},
      {{"dbbackup", "restore", "prod", "shop/stack", "--service", "other", "--file", "x", "--yes"},
       "pass --type postgres|mysql|mariadb|mongo"},
  };
  for (const Case& c : cases) {
    RestoreStage stage;
    fake::RunResult r = stage.box.run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[3];
    // The error is looked for in stdout, because errors that belong to one panel are printed
    // there, under its heading.
    EXPECT_NE(r.out.find(c.err), std::string::npos) << r.out;
    EXPECT_TRUE(stage.peer.upgrades().empty());
  }
}

TEST(Restore, WithoutATerminalOnlyYesGoesOnAndADryRunSendsNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the heading
    int status;
  };
  // The same two commands appear without and with --dry-run. A dry run changes nothing, so it
  // needs neither --yes nor a terminal and exits with 0. It names the destination, which shows
  // that the backup was looked up before it stopped.
  const std::vector<Case> cases = {
      {{"dbbackup", "restore", "prod", "shop/db", "--file", "db/a.sql.gz"},
       "  error: a restore replaces its data: pass --yes to restore without a terminal to ask on\n", 1},
      {{"backup", "restore", "prod", "--file", "w.zip"},
       "  error: a restore replaces the panel's data: pass --yes to restore without a terminal to ask on\n", 1},
      {{"dbbackup", "restore", "prod", "shop/db", "--file", "db/a.sql.gz", "--dry-run"},
       "  would restore shop/db from db/a.sql.gz of destination main (backup.restoreBackupWithLogs)\n", 0},
      {{"backup", "restore", "prod", "--file", "w.zip", "--dry-run"},
       "  would restore the web server from w.zip of destination main (backup.restoreBackupWithLogs)\n", 0},
  };
  for (const Case& c : cases) {
    RestoreStage stage;
    // The stream is ready to report success, so a program that went on by mistake would get
    // through and be caught by the upgrade count and by its output.
    stage.peer.on("/drawer-logs", {receive(), replyLine("Restore completed successfully!")});
    fake::RunResult r = stage.box.run(c.args);
    EXPECT_EQ(r.out, stage.heading() + c.out) << c.args.back();
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(stage.peer.upgrades().empty()) << c.args.back();
  }
}

TEST(Restore, JsonGivesOneRecordPerLine) {
  RestoreStage stage;
  // One message carries two lines and a final newline. It has to become two records, with no empty
  // third line, and it comes without a started message before it.
  stage.peer.on("/drawer-logs", {receive(), replyLine("Starting restore...\nRestore completed successfully!\n")});
  std::vector<std::string> args = kRestoreDb;
  args.push_back("--json");
  fake::RunResult r = stage.box.run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const json records = json::parse(r.out);
  ASSERT_TRUE(records.is_array());
  // Records after the two log lines are allowed, so the test fixes only the first two. The check
  // comes first because it indexes them.
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0], json({{"panel", "prod"}, {"line", "Starting restore..."}}));
  EXPECT_EQ(records[1], json({{"panel", "prod"}, {"line", "Restore completed successfully!"}}));
}

TEST(Restore, LatestIsTheNewestFileOfTheBackup) {
  REQUIRE_OBJECT_STORE();
  fake::ObjectStore store({{backup_test::kAccess, kSecret}});
  store.createBucket("backups");
  struct File {
    std::string key;
    // The times matter only in relation to each other: the highest among the backup's own files
    // wins.
    long long modified;
  };
  // The answer must be new.sql.gz at 3000, ahead of old.sql.gz at 1000 and the file at 2000 that
  // lies under the bare prefix. Both files at 9000 are newer but belong elsewhere: "dbx/" merely
  // begins with the letters of the prefix "db", and "stack/" is another backup's folder. A match
  // on the letters without the slash would pick the wrong one.
  const std::vector<File> files = {{"db-pg1/db/old.sql.gz", 1000},
                                   {"db-pg1/db/new.sql.gz", 3000},
                                   {"db/older-layout.sql.gz", 2000},
                                   {"db-pg1/dbx/other.sql.gz", 9000},
                                   {"stack/elsewhere.sql.gz", 9000}};
  for (const File& f : files) {
    // The object has to exist before its time can be set. The contents are all alike, so only the
    // key and the time can decide.
    store.put("backups", f.key, "x");
    store.setModified("backups", f.key, f.modified);
  }
  RestoreStage stage("http://" + store.endpoint());
  stage.peer.on("/drawer-logs", {receive(), replyLine("Restore completed successfully!")});
  fake::RunResult r = stage.box.run({"dbbackup", "restore", "prod", "shop/db", "--file", "latest", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(stage.peer.received().size(), 1u);
  const json start = json::parse(stage.peer.received()[0]);
  // The panel must get the full key that was found and not the word "latest", which only the
  // command line understands.
  EXPECT_EQ(start["params"]["input"]["json"]["backupFile"], "db-pg1/db/new.sql.gz");
  EXPECT_NE(r.out.find("restored shop/db from db-pg1/db/new.sql.gz"), std::string::npos) << r.out;
  backup_test::expectNoSecret(r.out + r.err);
}

TEST(Restore, VolumeRestoreStreamsUntilItsVerdict) {
  struct Case {
    std::string name;
    fake::Script script;
    bool ok;
  };
  // Both streams end with stopped, so the exit status can come only from the last line of the log.
  // The mark before the text must not keep that text from being recognized.
  const std::vector<Case> cases = {
      {"completed",
       {receive(), replyStarted(), replyLine("\U0001F680 Starting volume restore process..."),
        replyLine("\u2705 Volume restore completed successfully!"), replyStopped()},
       true},
      {"failed",
       {receive(), replyStarted(), replyLine("\u274c Volume restore failed!"), replyStopped()}, false},
  };
  for (const Case& c : cases) {
    RestoreStage stage;
    stage.peer.on("/drawer-logs", c.script);
    fake::RunResult r = stage.box.run(
        {"volbackup", "restore", "prod", "shop/api", "--volume", "data", "--file", "api-a1/vols/data-1.tar", "--yes"});
    EXPECT_EQ(r.status, c.ok ? 0 : 1) << c.name << ": " << r.out << r.err;
    const std::string shown = r.out;
    ASSERT_EQ(stage.peer.received().size(), 1u);
    // The command line gives the volume and the file. The id and serviceType come from the service
    // found in the catalogue, and destinationId from the panel's volume backups.
    EXPECT_EQ(stage.peer.received()[0],
              R"({"id":1,"jsonrpc":"2.0","method":"subscription","params":{"input":{"json":{)"
              R"("backupFileName":"api-a1/vols/data-1.tar","destinationId":"d1","id":"a1","serviceType":"application",)"
              R"("volumeName":"data"}},"path":"volumeBackups.restoreVolumeBackupWithLogs"}})");
    // The search is case-sensitive, so the opening line, with its small "volume restore", does not
    // satisfy it.
    EXPECT_NE(shown.find("Volume restore"), std::string::npos) << shown;
  }
}

TEST(Restore, VolumeRestoreAsksForWhatItNeeds) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string shown;  // in stdout or stderr
  };
  // The first two lines lack an option that is always needed and get the usage text. The third is
  // complete but has nobody to ask, so it is told about --yes. The fourth is the same line as a
  // dry run and succeeds.
  const std::vector<Case> cases = {
      {{"volbackup", "restore", "prod", "shop/api", "--file", "latest", "--yes"}, 1,
       "volbackup restore NAME PROJ/SVC --volume V --file KEY|latest"},
      {{"volbackup", "restore", "prod", "shop/api", "--volume", "data", "--yes"}, 1,
       "volbackup restore NAME PROJ/SVC --volume V --file KEY|latest"},
      {{"volbackup", "restore", "prod", "shop/api", "--volume", "data", "--file", "api-a1/vols/data-1.tar"}, 1,
       "--yes"},
      {{"volbackup", "restore", "prod", "shop/api", "--volume", "data", "--file", "api-a1/vols/data-1.tar",
        "--dry-run"},
       0, "restore volume data of shop/api from api-a1/vols/data-1.tar"},
  };
  for (const Case& c : cases) {
    RestoreStage stage;
    stage.peer.on("/drawer-logs", {receive(), replyStarted(), replyStopped()});
    fake::RunResult r = stage.box.run(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(stage.peer.upgrades().empty()) << c.shown;
  }
}

// The volume restore finds its destination and files in the listing of
// the volume backups: a listing the panel fails stops it there, before the
// stream, with the panel's error or, where it has no volume backups, its
// version.
TEST(Restore, VolumeRestoreStopsWhenTheListingFails) {
  const std::vector<std::pair<fake::Reply, std::string>> cases = {
      {fake::status(500, "down"), "500 Internal Server Error: down"},
      {fake::status(404, R"({"message":"Not found"})"),
       "volume backups are not supported by this panel version (v0.30.2)"},
  };
  for (const auto& [listing, error] : cases) {
    RestoreStage stage;
    // This replaces the listing set up by the stage, so it has to come after the stage is built
    // and before the program runs.
    stage.panel.on("volumeBackups.list", listing);
    stage.peer.on("/drawer-logs", {receive(), replyLine("\u2705 Volume restore completed successfully!")});
    fake::RunResult r = stage.box.run(
        {"volbackup", "restore", "prod", "shop/api", "--volume", "data", "--file", "api-a1/vols/data-1.tar", "--yes"});
    EXPECT_EQ(r.out, stage.heading() + "  error: " + error + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(stage.peer.upgrades().empty()) << error;
  }
}

}  // namespace
