// The monitoring commands read by the real tools, against hv-sandbox holding hostile names and a
// rate-limited sender: promtool checks the metrics, the node exporter serves them from its
// textfile folder, Prometheus scrapes it and answers a query, and Nagios and Icinga 2 run both
// checks from the definitions shipped in docs/monitoring. Everything lives in the test's folder and
// on loopback ports chosen at run time; a tool that is not installed skips its test.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.hpp"

namespace hv::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// An account and a script whose names hold a double quote, a backslash and a line feed.
constexpr std::string_view kSeed = R"({
  "accounts": [
    {"name": "acme", "limit_bytes": 1000, "used_bytes": 850, "state": "active"},
    {"name": "ev\"il\\na\nme", "limit_bytes": 1000, "used_bytes": 10, "state": "active"}
  ],
  "emails": [],
  "stats": [
    {"id": "1", "name": "acme", "limit": 0, "messages": 20, "quarantined": 1,
     "rateLimited": false, "domains": [],
     "scripts": [{"account_id": "1", "id": "8", "name": "send\"er\\x\nphp", "limit": 10,
                  "messages": 12, "quarantined": 1, "rateLimited": true}]},
    {"id": "2", "name": "ev\"il\\na\nme", "limit": 100, "messages": 1, "quarantined": 0,
     "rateLimited": false, "domains": [], "scripts": []}
  ]
})";

// Gives a skip message naming the first program that is absent, or nothing when all are there.
// Callers test it in an if, so an empty optional lets the test run.
std::optional<std::string> missing(const std::vector<std::string>& programs) {
  for (const auto& program : programs) {
    if (!fs::exists(program)) return program + " is not installed";
  }
  return std::nullopt;
}

// A loopback port free at this moment.
int freePort() {
  // The socket exists just to have the kernel choose a port. It is closed before returning, since
  // the tool under test has to bind the port itself.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in `address` is still zero from its initialisation, which asks the kernel to pick a
  // free one.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  // Reads back the port chosen by bind; until this call `address` still holds zero.
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);
  // The port is stored in network byte order and must be converted before it is put into a URL.
  return ntohs(address.sin_port);
}

// Fetches a URL for a polling loop. Silent mode keeps the progress meter out while errors still
// reach standard error, and the limit of 2 s keeps one hanging request from using up the whole
// wait. A server that is not up yet leaves the output empty, which callers take as "not yet".
RunResult curl(std::vector<std::string> args) {
  RunOptions options;
  options.program = "/usr/bin/curl";
  options.args = {"-sS", "--max-time", "2"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.failOnTimeout = false;
  return run(options);
}

// Polls `done` until it holds or `limit` passes.
bool eventually(Ms limit, const std::function<bool()>& done) {
  // The steady clock is used so that a change of the system time cannot shorten or stretch the
  // wait.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(Ms(200));
  }
  // One last try after the deadline, so a condition that came true during the final sleep still
  // counts. It also means that `done` runs at least once, even with a limit of zero.
  return done();
}

// Starts a long-running program and returns at once, leaving the caller to poll for its effect.
// The timeout of 60 s is longer than the 10 s and 40 s that the Prometheus test may wait in all,
// and reaching it is not a failure, because these services do not end by themselves.
Process startProgram(std::string program, std::vector<std::string> args) {
  RunOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  options.timeout = Ms(60'000);
  options.failOnTimeout = false;
  return Process::start(options);
}

// Gives each test its own folder, seed file, socket and running sandbox, so that the tests do not
// depend on one another or on their order.
class MonitoringTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed must be on disk before the sandbox starts, as it is handed over by path.
    writeFile(dir_ / "seed.json", kSeed);
    sandbox_.emplace(
        startProgram(HV_SANDBOX_BINARY, {socket(), "--seed", (dir_ / "seed.json").string()}));
    // Waits until the socket exists, or the first command could run too early. A fatal failure in
    // SetUp keeps the test body from running.
    ASSERT_TRUE(eventually(Ms(5000), [&] { return fs::exists(socket()); }))
        << "hv-sandbox did not start";
  }

  // The sandbox listens on this path and the commands connect to it; taking both from here keeps
  // them the same.
  std::string socket() const { return (dir_ / "s.sock").string(); }

  RunResult cli(std::vector<std::string> args) {
    return run(cliOptions(socket(), std::move(args)));
  }

  // Declared before the sandbox and so destroyed after it: the folder outlives the process object
  // that works inside it.
  TempDir dir_;
  // Optional because the process can be started only in SetUp, once the seed file is written.
  std::optional<Process> sandbox_;
};

TEST_F(MonitoringTools, PromtoolAcceptsTheMetrics) {
  if (auto why = missing({"/usr/bin/promtool"})) GTEST_SKIP() << *why;
  const RunResult metrics = cli({"metrics"});
  ASSERT_EQ(metrics.exitCode, 0) << metrics.err;
  // Makes sure that the awkward script name is really in the text, with its quote, backslash and
  // line feed escaped. Otherwise promtool could accept output that never put the escaping to the
  // test.
  EXPECT_THAT(metrics.out, HasSubstr(R"(name="send\"er\\x\nphp")"));
  RunOptions check;
  check.program = "/usr/bin/promtool";
  check.args = {"check", "metrics"};
  // promtool check metrics reads the text from standard input.
  check.input = metrics.out;
  const RunResult checked = run(check);
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  // promtool also prints remarks on naming and help texts, so silence is asked for as well as exit
  // status 0.
  EXPECT_EQ(checked.out + checked.err, "");
}

TEST_F(MonitoringTools, NodeExporterServesTheFileAndPrometheusQueriesIt) {
  if (auto why =
          missing({"/usr/bin/prometheus-node-exporter", "/usr/bin/prometheus", "/usr/bin/curl"})) {
    GTEST_SKIP() << *why;
  }
  // The exporter gets a folder of its own, so that it reads the metrics file and not the seed or
  // configuration files beside it.
  fs::create_directory(dir_ / "textfile");
  const RunResult written =
      cli({"metrics", "--output", (dir_ / "textfile" / "hv-cli.prom").string()});
  ASSERT_EQ(written.exitCode, 0) << written.err;

  const int exporterPort = freePort();
  // The default collectors are turned off and the textfile collector on, which keeps the answer to
  // the file's metrics and the exporter's own.
  Process exporter =
      startProgram("/usr/bin/prometheus-node-exporter",
                   {"--web.listen-address=127.0.0.1:" + std::to_string(exporterPort),
                    "--collector.disable-defaults", "--collector.textfile",
                    "--collector.textfile.directory=" + (dir_ / "textfile").string()});
  const std::string exporterUrl = "http://127.0.0.1:" + std::to_string(exporterPort) + "/metrics";
  std::string served;
  // An empty answer means that the exporter is not listening yet. The last answer stays in
  // `served` for the checks below.
  ASSERT_TRUE(eventually(Ms(10'000), [&] {
    served = curl({exporterUrl}).out;
    return !served.empty();
  }));
  // The exporter reports here whether it could read and parse the files in the folder; 0 means
  // that it met no error.
  EXPECT_THAT(served, HasSubstr("\nnode_textfile_scrape_error 0\n"));
  // The exporter parses the file and writes it out again with the labels sorted, so id comes
  // before kind and name here, while hv-cli itself writes kind, name, id.
  EXPECT_THAT(served, HasSubstr(R"(hv_activity_rate_limited{account="acme",id="8",kind="script",)"
                                R"(name="send\"er\\x\nphp"} 1)"));

  const int prometheusPort = freePort();
  // Scraping each second brings the first sample soon. The timeout has to be lowered with it,
  // because Prometheus refuses a scrape timeout longer than the interval.
  writeFile(dir_ / "prometheus.yml",
            "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\nscrape_configs:\n"
            "  - job_name: node\n    static_configs:\n      - targets: ['127.0.0.1:" +
                std::to_string(exporterPort) + "']\n");
  Process prometheus = startProgram(
      "/usr/bin/prometheus", {"--config.file=" + (dir_ / "prometheus.yml").string(),
                              "--storage.tsdb.path=" + (dir_ / "data").string(),
                              "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)});
  const std::string queryUrl =
      "http://127.0.0.1:" + std::to_string(prometheusPort) + "/api/v1/query";
  std::string answer;
  // The wait covers the start of Prometheus, its first scrape of the exporter and the moment when
  // the sample can be queried.
  const bool answered = eventually(Ms(40'000), [&] {
    // With -G the encoded data goes into the URL of a GET request. The query language uses the
    // same escapes in strings as the metrics text, so the name is written as in the file and has
    // to match after both have been decoded.
    answer = curl({"-G", queryUrl, "--data-urlencode",
                   R"(query=hv_activity_rate_limited{kind="script",name="send\"er\\x\nphp"})"})
                 .out;
    // An answer without a result is valid JSON too, but has no "value" entry, so polling goes on
    // until a sample is there.
    return answer.find(R"("value":[)") != std::string::npos;
  });
  ASSERT_TRUE(answered) << answer;
  EXPECT_THAT(answer, HasSubstr(R"("account":"acme")"));
  // The end of the sample: its value is the string "1", the flag of the rate-limited script, after
  // its timestamp.
  EXPECT_THAT(answer, HasSubstr(R"(,"1"]})"));
}

// The blocks of Nagios's status file for services, by description.
std::map<std::string, std::map<std::string, std::string>> serviceStatus(const std::string& text) {
  // Fields by name within each service, keyed by its description. A later block with the same
  // description replaces an earlier one.
  std::map<std::string, std::map<std::string, std::string>> services;
  std::size_t at = 0;
  while ((at = text.find("servicestatus {\n", at)) != std::string::npos) {
    // A block ends at a brace on a line of its own after one tab, so a brace inside a value does
    // not end it.
    const std::size_t end = text.find("\n\t}", at);
    std::map<std::string, std::string> fields;
    std::size_t line = text.find('\n', at) + 1;
    while (line < end) {
      const std::size_t next = text.find('\n', line);
      const std::string entry = text.substr(line, next - line);
      const std::size_t equals = entry.find('=');
      // The line is split at its first equals sign, which leaves values such as
      // 'acme'=850B;800;950;0;1000 whole.
      if (equals != std::string::npos) {
        // Each entry begins with one tab, which the name leaves out. In "\tcurrent_state=1" the
        // sign is at index 14, so the name starts at 1 and is 14 - 1 = 13 characters long.
        fields[entry.substr(entry.find_first_not_of('\t'), equals - 1)] = entry.substr(equals + 1);
      }
      line = next + 1;
    }
    services[fields["service_description"]] = fields;
    // The next search starts at the end of this block, or the same header would be found again.
    at = end;
  }
  return services;
}

TEST_F(MonitoringTools, NagiosRunsBothChecks) {
  if (auto why = missing({"/usr/sbin/nagios4"})) GTEST_SKIP() << *why;
  const fs::path d = dir_.path();
  fs::create_directory(d / "spool");
  // The shipped definitions, with hv-cli where the build put it and the sandbox's socket.
  std::string definitions =
      readFile(fs::path(HV_TEST_SOURCE_DIR) / "../docs/monitoring/nagios.cfg");
  // The env command sets the socket's address for the check itself, so the shipped definitions are
  // tested without adding an option to them.
  const std::string command =
      "/usr/bin/env HV_CLI_QUARANTINE_SOCKET_ADDR=" + socket() + " " + std::string(HV_CLI_BINARY);
  // The search starts from the beginning after each replacement. The inserted command must
  // therefore not contain /usr/bin/hv-cli itself, or the loop would not end.
  for (std::size_t at; (at = definitions.find("/usr/bin/hv-cli")) != std::string::npos;) {
    definitions.replace(at, std::string_view("/usr/bin/hv-cli").size(), command);
  }
  writeFile(d / "hv-cli.cfg", definitions);
  // Supplies what the shipped definitions build on: the generic templates, the host and the
  // objects that these need. One check attempt makes the first result final instead of waiting for
  // retries, and host checks and notifications are off.
  writeFile(d / "objects.cfg",
            "define timeperiod {\n  timeperiod_name always\n  alias always\n"
            "  sunday 00:00-24:00\n  monday 00:00-24:00\n  tuesday 00:00-24:00\n"
            "  wednesday 00:00-24:00\n  thursday 00:00-24:00\n  friday 00:00-24:00\n"
            "  saturday 00:00-24:00\n}\n"
            "define command {\n  command_name noop\n  command_line /bin/true\n}\n"
            "define contact {\n  contact_name nobody\n  host_notifications_enabled 0\n"
            "  service_notifications_enabled 0\n  host_notification_period always\n"
            "  service_notification_period always\n  host_notification_options n\n"
            "  service_notification_options n\n  host_notification_commands noop\n"
            "  service_notification_commands noop\n}\n"
            "define host {\n  name generic-host\n  register 0\n  max_check_attempts 1\n"
            "  check_period always\n  contacts nobody\n  notification_interval 0\n"
            "  notification_period always\n  active_checks_enabled 0\n}\n"
            "define service {\n  name generic-service\n  register 0\n  max_check_attempts 1\n"
            "  check_interval 2\n  retry_interval 2\n  check_period always\n"
            "  contacts nobody\n  notification_interval 0\n  notification_period always\n}\n"
            "define host {\n  use generic-host\n  host_name localhost\n  address 127.0.0.1\n}\n");
  const std::string p = d.string();
  // All working files are placed in the test's folder. With interval_length=1 the check interval
  // of 2 means 2 seconds, not 2 minutes, and the other intervals are cut to a second, so results
  // reach status.dat well within the wait below.
  writeFile(d / "nagios.cfg",
            "log_file=" + p + "/nagios.log\ncfg_file=" + p + "/objects.cfg\ncfg_file=" + p +
                "/hv-cli.cfg\nstatus_file=" + p + "/status.dat\nstatus_update_interval=1\n" +
                "temp_file=" + p + "/nagios.tmp\ntemp_path=" + p + "\nlock_file=" + p +
                "/nagios.lock\nquery_socket=" + p + "/nagios.qh\ncheck_result_path=" + p +
                "/spool\nobject_cache_file=" + p + "/objects.cache\nprecached_object_file=" + p +
                "/objects.precache\n" + "state_retention_file=" + p +
                "/retention.dat\nretain_state_information=0\n" +
                "check_external_commands=0\nnagios_user=root\nnagios_group=root\n"
                "interval_length=1\nenable_notifications=0\nenable_event_handlers=0\n"
                "use_syslog=0\nmax_service_check_spread=1\n"
                "service_inter_check_delay_method=n\ncheck_result_reaper_frequency=1\n");
  {
    RunOptions verify;
    verify.program = "/usr/sbin/nagios4";
    // Has Nagios verify the configuration first, so that a mistake in the definitions shows up as
    // its own message and not as a check that never ran.
    verify.args = {"-v", (d / "nagios.cfg").string()};
    const RunResult verified = run(verify);
    ASSERT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  }
  // Started with only the standard descriptors: Nagios crashes on one it inherits open.
  Process nagios = startProgram(
      "/bin/bash", {"-c",
                    "for fd in $(ls /proc/$$/fd); do [ \"$fd\" -gt 2 ] && eval \"exec $fd>&-\"; "
                    "done; exec /usr/sbin/nagios4 \"$0\"",
                    (d / "nagios.cfg").string()});
  std::map<std::string, std::map<std::string, std::string>> services;
  // The status file appears only after a while, and a service not listed in it yet yields an empty
  // string here, which counts as not checked. The map is rebuilt on each try, so it holds the
  // newest state.
  const bool checked = eventually(Ms(30'000), [&] {
    if (!fs::exists(d / "status.dat")) return false;
    services = serviceStatus(readFile(d / "status.dat"));
    return services["Quarantine size"]["has_been_checked"] == "1" &&
           services["Rate-limited senders"]["has_been_checked"] == "1";
  });
  if (!checked) {
    // Nagios would go on running, so it is told to stop before wait collects its output for the
    // failure message.
    nagios.signal(SIGTERM);
    const RunResult ran = nagios.wait();
    FAIL() << "Nagios ran no check: " << ran.describe() << ran.out << ran.err
           << (fs::exists(d / "nagios.log") ? readFile(d / "nagios.log") : "");
  }

  auto& quarantine = services["Quarantine size"];
  // State 1 is WARNING: 850 of 1000 bytes is 85%, past the 80% threshold and below 95%.
  EXPECT_EQ(quarantine["current_state"], "1");
  // Nagios splits the report at the bar: the text before it arrives here and the values after it
  // as performance data.
  EXPECT_EQ(quarantine["plugin_output"], "QUARANTINE WARNING - acme 85% of 1000 B");
  // In the label the line feed has become an underscore, while the double quote and backslash
  // stay. The labels are still in their single quotes.
  EXPECT_EQ(quarantine["performance_data"],
            "'acme'=850B;800;950;0;1000 'ev\"il\\na_me'=10B;800;950;0;1000");
  auto& senders = services["Rate-limited senders"];
  EXPECT_EQ(senders["current_state"], "2");
  // The name is printed with its line feed as \n, which keeps the report on one line; a real one
  // would cut the status short for Nagios.
  EXPECT_EQ(senders["plugin_output"],
            "SENDERS CRITICAL - script send\"er\\x\\nphp (account acme) 12/10 rate-limited");
  // The three objects are the two accounts and the script of the seed. The script, at 12 of 10,
  // counts as limited and not as near its limit too.
  EXPECT_EQ(senders["performance_data"], "'limited'=1;;1;0 'near_limit'=0;1;;0 'objects'=3;;;0");
}

// The newest record of each service in Icinga 2's performance data files, whose lines are
// "name TAB state TAB perfdata TAB output" (the output may go on over further lines).
std::map<std::string, std::vector<std::string>> icingaRecords(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The prefix with its dot picks the rotated service files and passes over the host files and
    // the test's other files in the same folder.
    if (entry.path().filename().string().starts_with("service-perfdata.")) {
      files.push_back(entry.path());
    }
  }
  // The file names end in the time of rotation, so sorted order is oldest first, and later records
  // then overwrite earlier ones.
  std::sort(files.begin(), files.end());
  std::map<std::string, std::vector<std::string>> records;
  for (const auto& file : files) {
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        // On the last field `tab` is npos, which makes the length larger than what is left, and
        // substr then takes the rest of the line.
        fields.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
      }
      // The further lines of a long output have no tabs and give a single field, so they are
      // dropped here. A record with four fields replaces the one stored for that service.
      if (fields.size() == 4) records[fields[0]] = fields;
    }
  }
  return records;
}

// Icinga 2 takes a plugin's standard error into its output, as Nagios does not: a notice there
// would become the service's status line.
TEST_F(MonitoringTools, IcingaRunsBothChecks) {
  if (auto why = missing({"/usr/sbin/icinga2"})) GTEST_SKIP() << *why;
  const fs::path d = dir_.path();
  // Made in advance for the paths passed to Icinga 2 below; spool/tmp is where it writes
  // performance data before moving the files.
  for (const char* folder : {"cache", "log", "run", "data", "spool/tmp"}) {
    fs::create_directories(d / folder);
  }
  std::string definitions =
      readFile(fs::path(HV_TEST_SOURCE_DIR) / "../docs/monitoring/icinga2.conf");
  // The shipped file gives the command as a list of quoted strings, so the replacement is several
  // list items and not one string with spaces.
  const std::string command = R"("/usr/bin/env", "HV_CLI_QUARANTINE_SOCKET_ADDR=)" + socket() +
                              R"(", ")" + std::string(HV_CLI_BINARY) + R"(")";
  // The match includes the quotes, so the whole list item is replaced. As in the Nagios test, the
  // replacement must not contain the text searched for.
  for (std::size_t at; (at = definitions.find(R"("/usr/bin/hv-cli")")) != std::string::npos;) {
    definitions.replace(at, std::string_view(R"("/usr/bin/hv-cli")").size(), command);
  }
  writeFile(d / "hv-cli.conf", definitions);
  const std::string p = d.string();
  // The format template writes the four tab-separated fields that icingaRecords splits again, so
  // the two must change together. Rotation and checks each second bring the first finished file
  // soon. The rest supplies the template, the host and the performance writer that the shipped
  // definitions need around them.
  writeFile(d / "icinga2.conf",
            "include <itl>\n"
            "object CheckerComponent \"checker\" { }\n"
            "object PerfdataWriter \"perfdata\" {\n"
            "  service_perfdata_path = \"" +
                p +
                "/service-perfdata\"\n"
                "  service_temp_path = \"" +
                p +
                "/spool/tmp/service-perfdata\"\n"
                "  host_perfdata_path = \"" +
                p +
                "/host-perfdata\"\n"
                "  host_temp_path = \"" +
                p +
                "/spool/tmp/host-perfdata\"\n"
                "  rotation_interval = 1s\n"
                "  service_format_template = "
                "\"$service.name$\\t$service.state$\\t$service.perfdata$\\t$service.output$\"\n"
                "}\n"
                "template Service \"generic-service\" {\n"
                "  max_check_attempts = 1\n  check_interval = 1s\n  retry_interval = 1s\n}\n"
                "object Host \"mail\" {\n  check_command = \"dummy\"\n  vars.halvane = true\n}\n"
                "include \"hv-cli.conf\"\n");
  // Every path Icinga 2 writes to lies in the test's folder; it runs as whoever runs the test.
  const passwd* user = ::getpwuid(::getuid());
  const group* grp = ::getgrgid(::getgid());
  // Both lookups return null for an id without an entry, as can happen in a container, and the
  // names are read from them below.
  ASSERT_NE(user, nullptr);
  ASSERT_NE(grp, nullptr);
  // Shared by the validation and the real run, so that what is validated is what runs.
  std::vector<std::string> args = {"-c",
                                   (d / "icinga2.conf").string(),
                                   "-DCacheDir=" + p + "/cache",
                                   "-DLogDir=" + p + "/log",
                                   "-DInitRunDir=" + p + "/run",
                                   "-DSpoolDir=" + p + "/spool",
                                   "-DDataDir=" + p + "/data",
                                   "-DPidPath=" + p + "/run/icinga2.pid",
                                   "-DVarsPath=" + p + "/cache/icinga2.vars",
                                   "-DObjectsPath=" + p + "/cache/icinga2.debug",
                                   "-DRunAsUser=" + std::string(user->pw_name),
                                   "-DRunAsGroup=" + std::string(grp->gr_name)};
  {
    // With -C the daemon checks its configuration and exits, which reports a mistake in the
    // definitions directly.
    std::vector<std::string> validate = {"daemon", "-C"};
    validate.insert(validate.end(), args.begin(), args.end());
    RunOptions options;
    options.program = "/usr/sbin/icinga2";
    options.args = validate;
    const RunResult validated = run(options);
    ASSERT_EQ(validated.exitCode, 0) << validated.out << validated.err;
  }
  // The subcommand goes in front only now, because the validation needed the same list without it.
  args.insert(args.begin(), "daemon");
  Process icinga = startProgram("/usr/sbin/icinga2", args);
  std::map<std::string, std::vector<std::string>> records;
  // Waits until both services have a record in a rotated file; one of them alone is not enough.
  const bool checked = eventually(Ms(30'000), [&] {
    records = icingaRecords(d);
    return records.contains("quarantine size") && records.contains("rate-limited senders");
  });
  // Stopped before the result is asserted, so that its output is complete and can go into the
  // failure message.
  icinga.signal(SIGTERM);
  const RunResult ran = icinga.wait();
  ASSERT_TRUE(checked) << "Icinga 2 ran no check: " << ran.describe() << ran.out << ran.err;

  // The indexes follow the format template: 1 is the state, 2 the performance data and 3 the
  // output.
  EXPECT_EQ(records["quarantine size"][1], "WARNING");
  // Icinga 2 keeps the space before "|"; it writes each label parsed, without its quotes.
  EXPECT_EQ(records["quarantine size"][3], "QUARANTINE WARNING - acme 85% of 1000 B ");
  EXPECT_EQ(records["quarantine size"][2],
            "acme=850B;800;950;0;1000 ev\"il\\na_me=10B;800;950;0;1000");
  // A rate-limited sender must arrive as CRITICAL, the same verdict that Nagios shows as state 2.
  EXPECT_EQ(records["rate-limited senders"][1], "CRITICAL");
  EXPECT_EQ(records["rate-limited senders"][3],
            "SENDERS CRITICAL - script send\"er\\x\\nphp (account acme) 12/10 rate-limited ");
  // The same three values as in the Nagios test, apart from the quotes.
  EXPECT_EQ(records["rate-limited senders"][2], "limited=1;;1;0 near_limit=0;1;;0 objects=3;;;0");
}

}  // namespace
}  // namespace hv::test
