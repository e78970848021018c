// migrate end to end: two fake panels whose backups really write their
// databases' and volumes' bytes into a local object store and whose restores
// read them back, so that what arrives on the target is checked against the
// source byte for byte; each step failing once and the same command then
// resuming without doing a done step again; the cut-over's order from the
// recorded calls; the journal; dry runs that send nothing.
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <cctype>

#include "support/data_panel.h"
#include "support/event.h"
#include "support/files.h"
#include "support/storage_fixture.h"

namespace {

using namespace backup_test;
using fake::RunResult;

// Planted in the source's postgres service so that the tests can search the output and the journal
// for it. A value found nowhere else in the fixture makes a hit unambiguous.
const std::string kDbPassword = "pg-password-kept-private";

// How often `proc` is in `calls`.
size_t countOf(const std::vector<std::string>& calls, const std::string& proc) {
  // std::count returns a signed number; the cast lets the tests compare with 1u or 2u without
  // mixing signs.
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), proc));
}

// Where `proc` first is in `calls` (calls.size() when absent).
size_t firstOf(const std::vector<std::string>& calls, const std::string& proc) {
  // An absent name gives calls.size(), which is past every real index. So a test that needs the
  // call to have happened first asserts that the result is less than the size.
  return static_cast<size_t>(std::find(calls.begin(), calls.end(), proc) - calls.begin());
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A source panel "src" with project shop: a postgres service db that backs
// up to destination "main", and an application api that mounts the named
// volume "uploads"; an empty target panel "dst". Both on one object store.
struct Move {
  // Declared before the panels because members are initialised in this order and both panels take
  // the store in their constructors. It is also destroyed after them.
  fake::ObjectStore store{{{kAccess, kSecret}}};
  fake::DataPanel source{store};
  fake::DataPanel target{store};
  fake::Sandbox box;

  // With targetHoldsShop the target starts out with a destination also called "main", under the id
  // d7, and the same project, but its database rows are left for the test to set.
  explicit Move(bool targetHoldsShop = false) {
    store.createBucket("backups");
    source.objects.add("destinations", destination("d1", "main", "http://" + store.endpoint()));
    source.model.addProject(shop());
    if (targetHoldsShop) {
      target.objects.add("destinations", destination("d7", "main", "http://" + store.endpoint()));
      target.model.addProject(shop());
    }
    // Only the source gets data here, so whatever a test later reads from the target under these
    // names has come through a migration, or was put there by the test itself.
    source.setData("shop", "db", "rows of the source\n");
    source.setVolume("shop", "api", "uploads", "uploaded files of the source");
    // These names are what the command line refers to: "src" in src:shop and "dst" as the target.
    box.writePanels({{"src", source.url(), fake::kPanelKey}, {"dst", target.url(), fake::kPanelKey}});
    box.setEnv("VANTOREL_BACKUP_POLL", "0");
  }

  // Built afresh on each call, so source and target can be given equal but independent copies of
  // the project.
  static json shop() {
    // The backup's id b1 and its enabled flag matter to the cut-over test, which expects exactly
    // this backup to be switched off on the source.
    const json db = {{"postgresId", "pg1"},
                     {"name", "db"},
                     {"appName", "db-pg1"},
                     {"databaseName", "shop"},
                     {"databaseUser", "shop"},
                     {"databasePassword", kDbPassword},
                     {"applicationStatus", "done"},
                     {"backups", json::array({{{"backupId", "b1"},
                                               {"prefix", "db"},
                                               {"destinationId", "d1"},
                                               {"database", "shop"},
                                               {"databaseType", "postgres"},
                                               {"schedule", "0 2 * * *"},
                                               {"keepLatestCount", 7},
                                               {"enabled", true},
                                               {"appName", "db-pg1"}}})}};
    // The volume name has to match the one given to setVolume in the constructor, and the domain's
    // host is what the cut-over test expects to see in the DNS line.
    const json api = {{"applicationId", "a1"},
                      {"name", "api"},
                      {"appName", "api-a1"},
                      {"applicationStatus", "done"},
                      {"domains", json::array({{{"domainId", "dm1"},
                                                {"host", "shop.example.com"},
                                                {"port", 3000},
                                                {"https", true},
                                                {"path", "/"},
                                                {"certificateType", "letsencrypt"}}})},
                      {"mounts", json::array({{{"mountId", "m1"},
                                               {"type", "volume"},
                                               {"volumeName", "uploads"},
                                               {"mountPath", "/srv/uploads"}}})}};
    // The environment's name becomes part of the service names in the output, as in
    // shop:production/db, so renaming it breaks the expected texts.
    return {{"name", "shop"},
            {"description", "the shop"},
            {"environments", json::array({{{"name", "production"},
                                           {"description", "where customers are"},
                                           {"postgres", json::array({db})},
                                           {"applications", json::array({api})}}})}};
  }

  // Options go after the two positional arguments. The call runs the command to its end; a test
  // that has to act in the middle of a run uses box.start instead.
  RunResult migrate(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"migrate", "src:shop", "dst"};
    args.insert(args.end(), more.begin(), more.end());
    return box.run(args);
  }

  // The name is made of source and target only, with the colon written as %3A. Options are not
  // part of it, so a run with different options meets the same journal.
  std::string journalFile() const { return box.dir() + "/.local/state/vantorel/migrate-src%3Ashop-to-dst%3Ashop.json"; }
};

// Used as the message of failed expectations, so that a failure shows the exit status and both
// output streams.
std::string shown(const RunResult& r) {
  return "status " + std::to_string(r.status) + "\n" + r.out + r.err;
}

// Joins both streams, so a secret in an error message counts as much as one in the normal output.
// The database password is checked separately from the shared expectNoSecret.
void expectNothingSecret(const RunResult& r) {
  expectNoSecret(r.out + r.err);
  EXPECT_FALSE(has(r.out + r.err, kDbPassword)) << shown(r);
}

TEST(Migrate, AProjectArrivesWithItsDatabaseAndVolumeByteForByte) {
  REQUIRE_OBJECT_STORE();
  Move m;
  // The result is asserted rather than expected, because nothing after it means much when the
  // first migration has failed.
  RunResult r = m.migrate({"--yes"});
  ASSERT_EQ(r.status, 0) << shown(r);
  EXPECT_EQ(m.target.data("shop", "db"), "rows of the source\n");
  EXPECT_EQ(m.target.volume("shop", "api", "uploads"), "uploaded files of the source");
  expectNothingSecret(r);
  EXPECT_TRUE(has(r.out, "  [1/8] apply the configuration to dst\n")) << shown(r);
  EXPECT_TRUE(has(r.out, "  + create destination main\n")) << shown(r);
  EXPECT_TRUE(has(r.out, "back up shop:production/db on src\n")) << shown(r);
  EXPECT_TRUE(has(r.out, "Restore completed successfully!\n")) << shown(r);
  EXPECT_TRUE(has(r.out, "  migrated src:shop to dst:shop: 8 steps done\n")) << shown(r);
  // The destination arrived with its secret; the volume went through a
  // temporary volume backup that is gone again.
  const json dests = m.target.objects.all("destinations");
  // The target started without destinations, so the single one here was made by the migration. The
  // assertion also guards the index in the next line.
  ASSERT_EQ(dests.size(), 1u);
  EXPECT_EQ(dests[0]["secretAccessKey"], kSecret);
  const std::vector<std::string> calls = m.source.calls();
  EXPECT_EQ(countOf(calls, "volumeBackups.create"), 1u);
  EXPECT_EQ(countOf(calls, "volumeBackups.delete"), 1u);
  EXPECT_EQ(countOf(calls, "application.stop"), 0u) << "no cut-over was asked for";

  // The journal: the owner's alone, every step done, no secret in it.
  EXPECT_EQ(fake::modeOf(m.journalFile()), 0600u);
  const std::string journal = fake::readFile(m.journalFile());
  expectNoSecret(journal);
  EXPECT_FALSE(has(journal, kDbPassword));
  // This is a search in the text, with one space after the colon, so it depends on how the journal
  // is laid out and has to follow a change of that layout.
  EXPECT_FALSE(has(journal, "\"done\": false"));

  // Again: the configuration compared afresh, nothing sent, no data moved.
  const size_t sourceCalls = m.source.calls().size(), targetCalls = m.target.calls().size();
  RunResult again = m.migrate({"--yes"});
  EXPECT_EQ(again.status, 0) << shown(again);
  EXPECT_EQ(again.out, "  no changes\n") << shown(again);
  EXPECT_EQ(m.source.calls().size(), sourceCalls);
  EXPECT_EQ(m.target.calls().size(), targetCalls);

  // --restart forgets the journal, and with it what this migration made:
  // the data moves again over what the target holds only with
  // --replace-data.
  m.source.setData("shop", "db", "newer rows\n");
  // Refused with status 1: without the journal, the database on the target no longer counts as
  // made by this migration. The target keeps the old rows although the source already has newer
  // ones.
  RunResult restarted = m.migrate({"--yes", "--restart"});
  EXPECT_EQ(restarted.status, 1) << shown(restarted);
  EXPECT_EQ(m.target.data("shop", "db"), "rows of the source\n");
  restarted = m.migrate({"--yes", "--restart", "--replace-data"});
  EXPECT_EQ(restarted.status, 0) << shown(restarted);
  EXPECT_EQ(m.target.data("shop", "db"), "newer rows\n");
  // Two over all four runs: one in the first migration, none in the repeated and the refused ones,
  // one in the run with --replace-data.
  EXPECT_EQ(countOf(m.source.calls(), "backup.manualBackupPostgres"), 2u);
}

TEST(Migrate, DryRunsAndAnUnansweredQuestionSendNothing) {
  REQUIRE_OBJECT_STORE();
  Move m;
  // The plan can only be named by reading the panels, yet the call lists are expected to be empty
  // below, so those lists do not include such reads.
  RunResult dry = m.migrate({"--dry-run"});
  EXPECT_EQ(dry.status, 0) << shown(dry);
  EXPECT_TRUE(has(dry.out, "  [5/8] make a temporary volume backup of volume uploads of shop:production/api on src "
                           "to destination main\n"))
      << shown(dry);
  EXPECT_TRUE(has(dry.out, "restore shop:production/db on dst from the new backup\n")) << shown(dry);
  RunResult records = m.migrate({"--dry-run", "--json"});
  EXPECT_EQ(records.status, 0) << shown(records);
  // With exceptions turned off, bad JSON gives a discarded value instead of a throw, and the
  // assertion on the array then fails with the output shown.
  const json parsed = json::parse(records.out, nullptr, false);
  ASSERT_TRUE(parsed.is_array()) << records.out;
  // Set by one matching record; the other records may describe other steps, so they are checked
  // only for their number of fields.
  bool restorePlanned = false;
  for (const json& record : parsed) {
    EXPECT_EQ(record.size(), 5u) << record;
    restorePlanned |= record["action"] == "restore" && record["service"] == "shop:production/db" &&
                      record["result"] == "planned" && record["panel"] == "dst";
  }
  EXPECT_TRUE(restorePlanned) << records.out;
  // Without --yes and without a terminal, nothing is done.
  RunResult unasked = m.migrate();
  EXPECT_EQ(unasked.status, 1) << shown(unasked);
  EXPECT_TRUE(has(unasked.err, "pass --yes to migrate without a terminal to ask on")) << shown(unasked);
  // The lists add up over the whole test, so one look at the end covers both dry runs and the
  // unanswered question.
  EXPECT_TRUE(m.source.calls().empty()) << m.source.calls().size();
  EXPECT_TRUE(m.target.calls().empty()) << m.target.calls().size();
  // Neither planning nor refusing may leave a journal, or the next real run would find a migration
  // to resume that never began.
  EXPECT_EQ(fake::readFile(m.journalFile()), "");
}

// A step that fails once, on the source or the target, and the step's
// line in the error.
struct FailingStep {
  // The procedure that is made to fail, also used to name the case.
  std::string proc;
  // Picks the panel that fails: true for the source, false for the target.
  bool onSource;
  // The start of the text after "error: ". For the database restore it stops at "from ", so the
  // name of the backup file, which the test does not know, stays out of the comparison.
  std::string step;
};

// Test listings name the case by its procedure, not by the struct's bytes.
void PrintTo(const FailingStep& failing, std::ostream* out) {
  *out << failing.proc;
}

// Has no state of its own; it only carries the parameter, and each case builds its own Move with
// fresh panels and a fresh journal.
class EachStepFailingOnce : public ::testing::TestWithParam<FailingStep> {};

// Each case is a test of its own: four migrations in one would come near
// the suite's limit under the sanitizers.
INSTANTIATE_TEST_SUITE_P(
    Migrate, EachStepFailingOnce,
    ::testing::Values(FailingStep{"backup.manualBackupPostgres", true, "back up shop:production/db on src"},
                      FailingStep{"postgres.deploy", false, "deploy shop:production/db on dst"},
                      FailingStep{"backup.restoreBackupWithLogs", false, "restore shop:production/db on dst from "},
                      FailingStep{"volumeBackups.restoreVolumeBackupWithLogs", false,
                                  "restore volume uploads of shop:production/api on dst"}),
    [](const ::testing::TestParamInfo<FailingStep>& param) {
      // GoogleTest does not accept dots in a case name, so only letters and digits are kept:
      // postgres.deploy becomes postgresdeploy.
      std::string name;
      // The cast inside the loop is needed because std::isalnum is undefined for negative char
      // values.
      for (char c : param.param.proc)
        if (std::isalnum(static_cast<unsigned char>(c)))
          name += c;
      return name;
    });

// Runs the same command twice against one fixture. The failure is armed for a single call, so the
// second run gets past it, and the call counts over both runs show what was repeated.
TEST_P(EachStepFailingOnce, IsResumedWithoutRepeatingWhatIsDone) {
  REQUIRE_OBJECT_STORE();
  const FailingStep& c = GetParam();
  Move m;
  (c.onSource ? m.source : m.target).failOnce(c.proc);
  RunResult failed = m.migrate({"--yes"});
  EXPECT_EQ(failed.status, 1) << c.proc << "\n" << shown(failed);
  EXPECT_TRUE(has(failed.err, "error: " + c.step)) << c.proc << "\n" << shown(failed);
  EXPECT_TRUE(has(failed.err, "run the same command again to resume)")) << c.proc << "\n" << shown(failed);
  expectNothingSecret(failed);

  RunResult resumed = m.migrate({"--yes"});
  ASSERT_EQ(resumed.status, 0) << c.proc << "\n" << shown(resumed);
  EXPECT_TRUE(has(resumed.out, "  resuming: ")) << c.proc << "\n" << shown(resumed);
  // Applying the configuration is the first step and was done before each of these failures, so a
  // resumed run must not list it again.
  EXPECT_FALSE(has(resumed.out, "apply the configuration")) << c.proc << "\n" << shown(resumed);
  EXPECT_EQ(m.target.data("shop", "db"), "rows of the source\n") << c.proc;
  EXPECT_EQ(m.target.volume("shop", "api", "uploads"), "uploaded files of the source") << c.proc;
  // Every backup ran once, but the one that failed, and the temporary
  // volume backup was made once.
  const std::vector<std::string> after = m.source.calls();
  // A failed call is recorded too. When the backup itself fails, the count is 1 failed + 1
  // repeated = 2; in the other cases the first backup is reused.
  EXPECT_EQ(countOf(after, "backup.manualBackupPostgres"), c.proc == "backup.manualBackupPostgres" ? 2u : 1u)
      << c.proc;
  // In the last case the volume backup had already run before its restore failed, so a count of 1
  // shows that the resumed run restored from the existing file.
  EXPECT_EQ(countOf(after, "volumeBackups.runManually"), 1u) << c.proc;
  EXPECT_EQ(countOf(after, "volumeBackups.create"), 1u) << c.proc;
  // A second project.create would mean that the configuration had been applied twice.
  EXPECT_EQ(countOf(m.target.calls(), "project.create"), 1u) << c.proc;
}

// Covers a cut-over that fails at the database restore and is resumed, then, with a new fixture,
// one that goes through.
TEST(Migrate, CutoverStopsTheWritersBeforeTheBackupAndStartsThemAgainOnAFailure) {
  REQUIRE_OBJECT_STORE();
  {
    Move m;
    m.target.failOnce("backup.restoreBackupWithLogs");
    RunResult failed = m.migrate({"--cutover", "--yes"});
    EXPECT_EQ(failed.status, 1) << shown(failed);
    const std::vector<std::string> calls = m.source.calls();
    // Makes sure the stop is really there; the order checks that follow compare first positions.
    ASSERT_LT(firstOf(calls, "application.stop"), calls.size()) << shown(failed);
    EXPECT_LT(firstOf(calls, "application.stop"), firstOf(calls, "backup.manualBackupPostgres"));
    EXPECT_GT(firstOf(calls, "application.start"), firstOf(calls, "backup.manualBackupPostgres"));
    // Completes the order check above: an absent application.start would also come out after the
    // backup, while the running state shows that the application is back.
    EXPECT_TRUE(m.source.running("shop", "api"));
    EXPECT_TRUE(has(failed.out, "started application shop:production/api on src again\n")) << shown(failed);

    RunResult resumed = m.migrate({"--cutover", "--yes"});
    ASSERT_EQ(resumed.status, 0) << shown(resumed);
    // One stop from each run. The failure started the application again, so the resumed run has to
    // stop it once more before it carries on, or it could write during the remaining steps.
    EXPECT_EQ(countOf(m.source.calls(), "application.stop"), 2u) << "stopped again before the rest";
    EXPECT_EQ(m.target.data("shop", "db"), "rows of the source\n");
  }
  Move m;
  // Fixed answers for the address and the DNS check, so that the line the command prints about the
  // domain can be compared exactly.
  m.target.panel.on("settings.getIp", fake::ok("203.0.113.20"));
  m.target.panel.on("domain.validateDomain", fake::ok({{"isValid", true}}));
  RunResult r = m.migrate({"--cutover", "--yes"});
  ASSERT_EQ(r.status, 0) << shown(r);
  EXPECT_TRUE(has(r.out, "  point shop.example.com to 203.0.113.20 (dns: {\"isValid\":true})\n")) << shown(r);
  const std::vector<std::string> source = m.source.calls(), target = m.target.calls();
  // From here on the positions spell out the order on the source: stop the application, take the
  // backups, disable the scheduled backup, stop the database. The database stays up until its
  // backup has been taken.
  const size_t stop = firstOf(source, "application.stop");
  ASSERT_LT(stop, source.size());
  EXPECT_LT(stop, firstOf(source, "backup.manualBackupPostgres"));
  EXPECT_LT(stop, firstOf(source, "volumeBackups.runManually"));
  EXPECT_GT(firstOf(source, "backup.update"), firstOf(source, "backup.manualBackupPostgres"));
  EXPECT_GT(firstOf(source, "postgres.stop"), firstOf(source, "backup.update"));
  // The application on the target may only come up once the database it uses has been restored.
  EXPECT_GT(firstOf(target, "application.deploy"), firstOf(target, "backup.restoreBackupWithLogs"));
  // After a cut-over that succeeded, the source stays down; starting the application again belongs
  // to the failure path only.
  EXPECT_EQ(countOf(source, "application.start"), 0u);
  EXPECT_FALSE(m.source.running("shop", "api"));
  EXPECT_FALSE(m.source.running("shop", "db"));
  EXPECT_TRUE(m.target.running("shop", "api"));
  // The source's backup is disabled, so that it does not run twice.
  const std::vector<json> updates = m.source.inputs("backup.update");
  // Asserted so that reading the first element is valid; it also shows that no other backup was
  // touched.
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["backupId"], "b1");
  EXPECT_EQ(updates[0]["enabled"], false);
}

TEST(Migrate, DataTheTargetHoldsIsReplacedOnlyWithReplaceData) {
  REQUIRE_OBJECT_STORE();
  Move m(true);
  // Different rows from the source's, so that the final comparison tells kept data from replaced
  // data.
  m.target.setData("shop", "db", "rows of the target\n");
  RunResult refused = m.migrate({"--yes"});
  EXPECT_EQ(refused.status, 1) << shown(refused);
  EXPECT_TRUE(has(refused.out, "  cannot carry: shop:production/db exists on dst and was not made by this migration: "
                               "give --replace-data to replace its data\n"))
      << shown(refused);
  // The refusal comes before the first step: not even a backup has been started on the source.
  EXPECT_TRUE(m.source.calls().empty());
  EXPECT_TRUE(m.target.calls().empty());
  EXPECT_EQ(m.target.data("shop", "db"), "rows of the target\n");

  RunResult replaced = m.migrate({"--yes", "--replace-data"});
  ASSERT_EQ(replaced.status, 0) << shown(replaced);
  EXPECT_TRUE(has(replaced.out, "restore replaces shop:production/db on dst from ")) << shown(replaced);
  EXPECT_EQ(m.target.data("shop", "db"), "rows of the source\n");
  // Options that shape the steps are those of the journal's plan.
  RunResult other = m.migrate({"--yes", "--cutover"});
  EXPECT_EQ(other.status, 1) << shown(other);
  EXPECT_TRUE(has(other.err, "planned with other options (replace-data)")) << shown(other);
}

TEST(Migrate, ViaTwoDestinationsCarriesTheFileBetweenTheStorages) {
  REQUIRE_OBJECT_STORE();
  Move m;
  // Same store and endpoint as "main", but in the bucket "far", so a file that reaches this
  // destination can be told apart by its bucket.
  m.target.objects.add("destinations", destination("d9", "far-away", "http://" + m.store.endpoint(), "far"));
  // The target's bucket is not there yet: the carry fails, the backup
  // before it stays done.
  RunResult failed = m.migrate({"--yes", "--via", "main:far-away"});
  EXPECT_EQ(failed.status, 1) << shown(failed);
  EXPECT_TRUE(has(failed.err, "error: carry the file of shop:production/db from destination main of src to "
                              "destination far-away of dst: "))
      << shown(failed);
  // The two done steps are applying the configuration and backing up the database. Using two
  // destinations makes the plan 10 steps long instead of 8.
  EXPECT_TRUE(has(failed.err, "(2 of 10 steps done; run the same command again to resume)")) << shown(failed);
  expectNothingSecret(failed);
  m.store.createBucket("far");
  RunResult r = m.migrate({"--yes", "--via", "main:far-away"});
  ASSERT_EQ(r.status, 0) << shown(r);
  EXPECT_TRUE(has(r.out, "  resuming: 2 of 10 steps done\n")) << shown(r);
  // One over both runs: the resumed run carries the file that the first run had already backed up.
  EXPECT_EQ(countOf(m.source.calls(), "backup.manualBackupPostgres"), 1u);
  EXPECT_TRUE(has(r.out, "carry the file of shop:production/db from destination main of src to destination far-away "
                         "of dst\n"))
      << shown(r);
  EXPECT_TRUE(has(r.out, "  carried ")) << shown(r);
  EXPECT_EQ(m.target.data("shop", "db"), "rows of the source\n");
  EXPECT_EQ(m.target.volume("shop", "api", "uploads"), "uploaded files of the source");
  bool carried = false;
  // The test does not know the key the file is given, so it looks through the whole bucket for one
  // object with exactly the source's rows.
  for (const std::string& key : m.store.keys("far"))
    carried |= m.store.read("far", key) == "rows of the source\n";
  EXPECT_TRUE(carried);
  // The target must restore from its own destination d9, not from the one the source backed up to.
  for (const json& input : m.target.inputs("backup.restoreBackupWithLogs"))
    EXPECT_EQ(input["destinationId"], "d9") << input;
  expectNothingSecret(r);
}

// The deploy call is held open by the fake panel, so the signal reliably arrives in the middle of
// a step without relying on timing.
TEST(Migrate, SigtermDuringAStepLeavesTheJournalWholeAndTheStepToBeDoneAgain) {
  REQUIRE_OBJECT_STORE();
  Move m;
  fake::Event reached, released;
  // Tells the test that the deploy has begun, then blocks until released. The resumed run comes
  // through this handler again, so released has to stay notified after its first use.
  m.target.panel.onCall("postgres.deploy", [&](const fake::Recorded&) {
    reached.notify();
    released.wait();
    return fake::ok(true);
  });
  // Started without waiting for its end, since the signal has to be sent while it runs.
  fake::Running running = m.box.start({"migrate", "src:shop", "dst", "--yes"});
  ASSERT_TRUE(reached.wait());
  running.signal(SIGTERM);
  RunResult stopped = running.wait();
  // Only after the process has ended, so the deploy cannot complete before the signal has taken
  // effect.
  released.notify();
  // 130 is 128 + 2, the usual status for SIGINT; the command uses it for SIGTERM as well, not 128
  // + 15 = 143.
  EXPECT_EQ(stopped.status, 130) << shown(stopped);
  EXPECT_TRUE(has(stopped.err, "error: deploy shop:production/db on dst: ")) << shown(stopped);
  EXPECT_TRUE(has(stopped.err, "interrupted")) << shown(stopped);
  // The interrupted deploy is not counted as done, although the panel had already received the
  // call, so the next run does it again.
  EXPECT_TRUE(has(stopped.err, "(2 of 8 steps done; run the same command again to resume)")) << shown(stopped);
  // A journal cut off halfway would not parse and would come back as a discarded value, which is
  // not an object.
  EXPECT_TRUE(json::parse(fake::readFile(m.journalFile()), nullptr, false).is_object());

  RunResult resumed = m.migrate({"--yes"});
  ASSERT_EQ(resumed.status, 0) << shown(resumed);
  EXPECT_TRUE(has(resumed.out, "  resuming: 2 of 8 steps done\n")) << shown(resumed);
  EXPECT_EQ(m.target.data("shop", "db"), "rows of the source\n");
  EXPECT_EQ(countOf(m.source.calls(), "backup.manualBackupPostgres"), 1u);
}

}  // namespace
