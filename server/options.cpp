#include "server/options.h"

#include <cctype>
#include <charconv>

#include "protocol/host.h"
#include "protocol/records.h"
#include "server/executable_path.h"
#include "server/site/common/client_address.h"
#include "server/storage/postgres/pg_connection.h"

namespace heartpage::server {

const char* const kVersion = "heartpage-server " HEARTPAGE_VERSION "\n";

namespace {

std::optional<std::size_t> ParseSize(std::string_view text) {
  std::size_t multiplier = 1;
  if (text.ends_with('K') || text.ends_with('k')) multiplier = 1024;
  if (text.ends_with('M') || text.ends_with('m')) multiplier = 1024 * 1024;
  if (text.ends_with('G') || text.ends_with('g')) multiplier = 1024 * 1024 * 1024;
  if (multiplier != 1) text.remove_suffix(1);
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  if (value > (std::size_t{1} << 40) / multiplier) return std::nullopt;
  return value * multiplier;
}

// A whole number from 1 to `most`.
std::optional<std::size_t> ParseCount(std::string_view text, std::size_t most) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > most)
    return std::nullopt;
  return value;
}

std::optional<std::string> CheckSetting(const std::string& option, const std::string& value) {
  if (wire::SplitsRecord(value))
    return option +
           " must not contain \"い\" nor start with \"ゼ\", which separate the fields and rows"
           " of an answer";
  for (const char c : value)
    if (static_cast<unsigned char>(c) < 0x20)
      return option + " must not contain control characters";
  return std::nullopt;
}

// The operator's address as security.txt and the report form name it: an
// e-mail address or a web page, that a page of ours can show as a link.
std::optional<std::string> CheckAbuseContact(std::string_view value) {
  if (!value.starts_with("mailto:") && !value.starts_with("https://"))
    return "--abuse-contact needs mailto:ADDRESS or https://ADDRESS";
  if (value.size() > 200) return "--abuse-contact is too long";
  for (const char c : value)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>')
      return "--abuse-contact must not contain spaces, control characters, quotes or <>";
  return std::nullopt;
}

// Who may frame the site's pages, as the page policy's frame-ancestors takes
// it: 'none', or sources such as 'self', https://example.org or
// https://*.example.org, separated by spaces. Nothing that could end the
// directive or the header gets through.
std::optional<std::string> CheckFrameAncestors(std::string_view value) {
  const std::string problem =
      "--frame-ancestors needs 'none', or sources such as 'self' and https://HOST "
      "separated by spaces";
  if (value.empty() || value.size() > 500) return problem;
  std::size_t words = 0;
  bool none = false;
  for (std::size_t start = 0; start < value.size();) {
    const std::size_t end = std::min(value.find(' ', start), value.size());
    const std::string_view word = value.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    ++words;
    if (word == "'none'" || word == "'self'") {
      none = none || word == "'none'";
      continue;
    }
    for (const char c : word)
      if (!std::isalnum(static_cast<unsigned char>(c)) &&
          std::string_view(".:/*-_").find(c) == std::string_view::npos)
        return problem;
  }
  if (words == 0 || (none && words > 1)) return problem;
  return std::nullopt;
}

// "host", "host:port" or "[v6]:port", after an optional http:// or https://.
std::optional<std::string> ParsePublicHost(std::string_view value) {
  std::string scheme;
  if (value.starts_with("https://")) {
    scheme = "https://";
    value.remove_prefix(8);
  } else if (value.starts_with("http://")) {
    value.remove_prefix(7);  // plain HTTP goes without saying
  }
  if (value.empty()) return std::nullopt;
  for (const char c : value)
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view(".-:[]").find(c) == std::string_view::npos)
      return std::nullopt;
  return scheme + std::string(value);
}

// What one option's value is read into, and the value itself; `assets`
// gathers --assets, which may be given twice.
struct Given {
  Options& options;
  std::vector<std::filesystem::path>& assets;
  const std::string& name;
  const std::string& value;
};

// An option's reader: nothing when the value was taken, else the error.
using Problem = std::optional<std::string>;
using Reader = Problem (*)(Given& given);

template <typename Field>
Problem Bytes(Given& given, Field& field) {
  const std::optional<std::size_t> size = ParseSize(given.value);
  if (!size) return given.name + " needs a positive number of bytes";
  field = static_cast<Field>(*size);
  return std::nullopt;
}

template <typename Field>
Problem Count(Given& given, Field& field, std::size_t most, std::string_view problem) {
  const std::optional<std::size_t> count = ParseCount(given.value, most);
  if (!count) return given.name + std::string(problem);
  field = static_cast<Field>(*count);
  return std::nullopt;
}

Problem Seconds(Given& given, unsigned& field) {
  return Count(given, field, 3600, " needs a number of seconds from 1 to 3600");
}

Problem Positive(Given& given, std::size_t& field) {
  return Count(given, field, std::size_t{1} << 24, " needs a positive number");
}

// Bytes, where 0 turns the limit off.
template <typename Field>
Problem BytesOrNone(Given& given, Field& field) {
  if (given.value == "0") {
    field = 0;
    return std::nullopt;
  }
  if (Bytes(given, field)) return given.name + " needs a number of bytes, or 0 (no limit)";
  return std::nullopt;
}

// A client's rate, where 0 turns the limit off; a burst is at least one.
Problem Rate(Given& given, unsigned& field) {
  const bool burst = given.name.ends_with("burst");
  unsigned number = 0;
  const std::string& value = given.value;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size() || number > 1000000 ||
      (burst && number == 0))
    return given.name + (burst ? " needs a number from 1 to 1000000"
                               : " needs a number from 0 (no limit) to 1000000");
  field = number;
  return std::nullopt;
}

template <typename Field>
Problem Text(Given& given, Field& field) {
  field = given.value;
  return std::nullopt;
}

Problem Setting(Given& given, std::optional<std::string>& field) {
  if (auto problem = CheckSetting(given.name, given.value)) return problem;
  field = given.value;
  return std::nullopt;
}

// The defaults an option's help shows, in the order of its "{}"s, each from
// the value itself so that the text cannot say another.
using Defaults = std::vector<std::string>;
using Shown = Defaults (*)(const Options& defaults);

std::string Number(std::uint64_t value) {
  return std::to_string(value);
}

// 1K, 64M, 1G: what the options take, as the operator would write it.
std::string Size(std::uint64_t bytes) {
  for (const auto& [unit, suffix] : {std::pair{1u << 30, 'G'}, {1u << 20, 'M'}, {1u << 10, 'K'}})
    if (bytes >= unit && bytes % unit == 0) return Number(bytes / unit) + suffix;
  return Number(bytes);
}

// 14.2K: a rate that is no whole number of KiB.
std::string Tenths(std::uint64_t bytes) {
  const std::uint64_t tenths = (bytes * 10 + 512) / 1024;
  return Number(tenths / 10) + '.' + Number(tenths % 10) + 'K';
}

// A lane without a burst of its own takes a minute's worth at once.
Defaults AMinuteAndAtOnce(const RateLane& rate) {
  return {Number(rate.per_minute), Number(rate.burst > 0 ? rate.burst : rate.per_minute)};
}

// One row per option, in the order --help lists them. The usage, the errors
// and the check of the manual page against the options are all made from
// these rows, so a new option is one new row here (and its entry in the
// manual, which a test holds to this table).
struct OptionRow {
  std::string_view name;
  // What --help shows after the name; empty for an option that takes none.
  std::string_view value;
  // The usage text, line by line. A row with none is listed on one line with
  // the next row and shares its text.
  std::string_view help;
  Reader read;
  Shown shown = nullptr;
  // Says where the database is, so the operator's tools take it too.
  bool storage = false;
};
constexpr bool kWhereTheDatabaseIs = true;

// --help and --version end the parsing where they stand.
Problem Help(Given& given) {
  given.options.help = true;
  return std::nullopt;
}

Problem Version(Given& given) {
  given.options.version = true;
  return std::nullopt;
}

constexpr OptionRow kOptions[] = {
    {"--data", "DIR",
     "where the database lives (default: $XDG_DATA_HOME/heartpage-server\n"
     "or ~/.local/share/heartpage-server); created when missing",
     [](Given& g) { return Text(g, g.options.data_dir); }, nullptr, kWhereTheDatabaseIs},
    {"--database", "URI",
     "keep everything in this PostgreSQL database instead\n"
     "(postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME), which several\n"
     "servers may share; no data folder is used",
     [](Given& g) -> Problem {
       if (auto problem = CheckDatabaseUri(g.value)) return problem;
       g.options.database = g.value;
       return std::nullopt;
     },
     nullptr, kWhereTheDatabaseIs},
    {"--database-connections", "N",
     "connections to it at most (default {}, at least 2), and\n"
     "as many requests using it at once; one more watches for\n"
     "pages stored by the other servers",
     [](Given& g) -> Problem {
       std::size_t count = 0;
       if (auto problem = Positive(g, count)) return problem;
       if (count < 2 || count > 1000) return "--database-connections needs a number from 2 to 1000";
       g.options.database_connections = count;
       return std::nullopt;
     },
     [](const Options& o) -> Defaults { return {Number(o.database_connections)}; },
     kWhereTheDatabaseIs},
    {"--import-sqlite", "DIR",
     "copy the settings, claims and pages of the data folder DIR\n"
     "into --database, report what was copied, and end; running\n"
     "it again copies nothing twice",
     [](Given& g) { return Text(g, g.options.import_sqlite); }},
    {"--listen", "HOST:PORT",
     "address to listen on (default: the publishing host, $HEARTPAGE_HOST\n"
     "or the compiled-in one); port 0 picks a free port",
     [](Given& g) { return Text(g, g.options.server.listen); }},
    {"--assets", "DIR",
     "page assets folder (default: an installed server's\n"
     "PREFIX/share/heartpage-server/assets and assets-vendor, else\n"
     "the source tree's pages/assets, then the build's\n"
     "pages/assets-vendor); give it twice for a second folder\n"
     "searched after the first",
     [](Given& g) -> Problem {
       if (g.assets.size() == 2) return "--assets can be given at most twice";
       g.assets.emplace_back(g.value);
       return std::nullopt;
     }},
    {"--max-body", "BYTES", "largest request body accepted (default {}; K and M suffixes)",
     [](Given& g) { return Bytes(g, g.options.server.max_body); },
     [](const Options& o) -> Defaults { return {Number(o.server.max_body)}; }},
    {"--max-body-memory", "BYTES",
     "what all bodies being received may take together\n"
     "(default {}); past it the slowest body gives way, or\n"
     "the request gets 503",
     [](Given& g) { return Bytes(g, g.options.server.max_body_memory); },
     [](const Options& o) -> Defaults { return {Size(o.server.max_body_memory)}; }},
    {"--max-body-memory-per-address", "BYTES",
     "what the bodies from one client address may\n"
     "take of it (default: a quarter, at least --max-body); past it\n"
     "429",
     [](Given& g) { return Bytes(g, g.options.server.max_body_memory_per_address); }},
    {"--max-send-memory", "BYTES",
     "what the senders' files on their way to readers may\n"
     "hold in memory together, a piece of each (default {}); one\n"
     "client address a quarter; past either the slowest reader gives\n"
     "way, or the request gets 503",
     [](Given& g) { return Bytes(g, g.options.server.max_send_memory); },
     [](const Options& o) -> Defaults { return {Size(o.server.max_send_memory)}; }},
    {"--threads", "N", "worker threads (default: one per core, 2 to 8)",
     [](Given& g) {
       return Count(g, g.options.server.threads, 64, " needs a number from 1 to 64");
     }},
    {"--max-storage", "BYTES",
     "room for pages and media in all; a store past it gets 507\n"
     "(default {})",
     [](Given& g) { return Bytes(g, g.options.max_storage); },
     [](const Options& o) -> Defaults { return {Size(o.max_storage)}; }},
    {"--max-picture", "BYTES", "",
     [](Given& g) { return Bytes(g, g.options.server.media.picture); }},
    {"--max-music", "BYTES", "", [](Given& g) { return Bytes(g, g.options.server.media.music); }},
    {"--max-video", "BYTES",
     "largest file of each kind sent to /api/media (default {},\n"
     "{}, {}); a larger one gets 413",
     [](Given& g) { return Bytes(g, g.options.server.media.video); },
     [](const Options& o) -> Defaults {
       return {Size(o.server.media.picture), Size(o.server.media.music),
               Size(o.server.media.video)};
     }},
    {"--media-per-machine", "BYTES",
     "what the files one machine sent may take in all\n"
     "(default {}); past it 413",
     [](Given& g) { return Bytes(g, g.options.server.media.per_machine); },
     [](const Options& o) -> Defaults { return {Size(o.server.media.per_machine)}; }},
    {"--media-uploads", "N",
     "files received at once at most (default {}); past it the\n"
     "slowest from another address gives way, else 503",
     [](Given& g) {
       return Count(g, g.options.server.media.uploads_at_once, 10000,
                    " needs a number from 1 to 10000");
     },
     [](const Options& o) -> Defaults { return {Number(o.server.media.uploads_at_once)}; }},
    {"--media-uploads-per-address", "N",
     "of those, from one client address (default {});\n"
     "past it 429",
     [](Given& g) {
       return Count(g, g.options.server.media.uploads_per_address, 10000,
                    " needs a number from 1 to 10000");
     },
     [](const Options& o) -> Defaults { return {Number(o.server.media.uploads_per_address)}; }},
    {"--min-media-rate", "BYTES",
     "bytes a second a file must average after its first 2\n"
     "seconds, else it ends unstored (default: the largest file\n"
     "allowed within an hour, {} with the default limits)",
     [](Given& g) { return Bytes(g, g.options.server.media.min_rate); },
     [](const Options& o) -> Defaults { return {Tenths(o.server.media.MinRate())}; }},
    {"--media-per-address", "BYTES",
     "what the files and previews one client address sends\n"
     "may take a day, whatever identifiers it sends (default {});\n"
     "past it 429",
     [](Given& g) { return Bytes(g, g.options.server.media.per_address_daily); },
     [](const Options& o) -> Defaults { return {Size(o.server.media.per_address_daily)}; }},
    {"--pages-per-address", "BYTES",
     "what the pages stored from one client address may\n"
     "grow by in a day, whatever identifiers it sends (default\n"
     "{}); past it 429; a page replaced by one no larger is\n"
     "never refused",
     [](Given& g) { return Bytes(g, g.options.server.pages.per_address_daily); },
     [](const Options& o) -> Defaults { return {Size(o.server.pages.per_address_daily)}; }},
    {"--pages-per-address-30-days", "BYTES", "the same over the last 30 days (default {})",
     [](Given& g) { return Bytes(g, g.options.server.pages.per_address_recent); },
     [](const Options& o) -> Defaults { return {Size(o.server.pages.per_address_recent)}; }},
    {"--media-spool", "DIR",
     "where files wait while they arrive, unnamed (default: the\n"
     "system's temporary folder); best on a disk, not in memory",
     [](Given& g) { return Text(g, g.options.server.media.spool_dir); }},
    {"--keep-unused-media", "DAYS",
     "a file no stored page of its sender names is removed\n"
     "this many days after it was sent (default {})",
     [](Given& g) {
       return Count(g, g.options.server.media.keep_unused_days, 10000,
                    " needs a number from 1 to 10000");
     },
     [](const Options& o) -> Defaults { return {Number(o.server.media.keep_unused_days)}; }},
    {"--claims-per-minute", "N", "",
     [](Given& g) { return Rate(g, g.options.server.rates[Work::kClaim].per_minute); }},
    {"--claim-burst", "N",
     "name claims one client address may make (default {} a minute,\n"
     "{} at once); beyond them 429 with Retry-After; 0: no limit",
     [](Given& g) { return Rate(g, g.options.server.rates[Work::kClaim].burst); },
     [](const Options& o) -> Defaults {
       return {Number(o.server.rates[Work::kClaim].per_minute),
               Number(o.server.rates[Work::kClaim].burst)};
     }},
    {"--stores-per-minute", "N", "",
     [](Given& g) { return Rate(g, g.options.server.rates[Work::kStore].per_minute); }},
    {"--store-burst", "N",
     "page stores one client address may make (default {} and {});\n"
     "a store, take-down or release of another machine's name\n"
     "counts twice",
     [](Given& g) { return Rate(g, g.options.server.rates[Work::kStore].burst); },
     [](const Options& o) -> Defaults {
       return {Number(o.server.rates[Work::kStore].per_minute),
               Number(o.server.rates[Work::kStore].burst)};
     }},
    {"--lookups-per-minute", "N",
     "lookups of what a machine identifier owns that one client\n"
     "address may make (default {} a minute, {} at once); 0: no limit",
     [](Given& g) { return Rate(g, g.options.server.rates[Work::kLookup].per_minute); },
     [](const Options& o) -> Defaults { return AMinuteAndAtOnce(o.server.rates[Work::kLookup]); }},
    {"--previews-per-minute", "N",
     "previews the maker in the browser (/make) may have built for\n"
     "one client address (default {} a minute, {} at once); 0: no limit",
     [](Given& g) { return Rate(g, g.options.server.rates[Work::kPreview].per_minute); },
     [](const Options& o) -> Defaults { return AMinuteAndAtOnce(o.server.rates[Work::kPreview]); }},
    {"--reports-per-minute", "N",
     "reports of pages (/report) one client address may send\n"
     "(default {} a minute, {} at once); 0: no limit",
     [](Given& g) { return Rate(g, g.options.server.rates[Work::kReport].per_minute); },
     [](const Options& o) -> Defaults { return AMinuteAndAtOnce(o.server.rates[Work::kReport]); }},
    {"--visits-per-minute", "N",
     "openings and answers that published pages may send back,\n"
     "and tries at pages' codes, from one client address (default\n"
     "{} a minute, {} at once); 0: no limit",
     [](Given& g) { return Rate(g, g.options.server.rates[Work::kVisit].per_minute); },
     [](const Options& o) -> Defaults { return AMinuteAndAtOnce(o.server.rates[Work::kVisit]); }},
    {"--reads-per-address", "BYTES", "",
     [](Given& g) { return BytesOrNone(g, g.options.server.page_reads_per_second); }},
    {"--read-burst", "BYTES",
     "bytes of pages and previews one client address may have\n"
     "read from the database, past the page cache, a second and at\n"
     "once (default {} and {}); beyond them 429 with Retry-After;\n"
     "pages served from the cache cost nothing; 0: no limit",
     [](Given& g) { return Bytes(g, g.options.server.page_read_burst); },
     [](const Options& o) -> Defaults {
       return {Size(o.server.page_reads_per_second), Size(o.server.page_read_burst)};
     }},
    {"--abuse-contact", "URI",
     "the operator's address for abuse, mailto:ADDRESS or\n"
     "https://ADDRESS, named by /.well-known/security.txt and the\n"
     "report form (default: the form alone)",
     [](Given& g) -> Problem {
       if (auto problem = CheckAbuseContact(g.value)) return problem;
       g.options.server.abuse_contact = g.value;
       return std::nullopt;
     }},
    {"--frame-ancestors", "SOURCES",
     "who may show the site's pages in a frame: 'none' (the\n"
     "default), or CSP sources such as 'self' https://HOST",
     [](Given& g) -> Problem {
       if (auto problem = CheckFrameAncestors(g.value)) return problem;
       g.options.server.frame_ancestors = g.value;
       return std::nullopt;
     }},
    {"--trusted-proxy", "ADDRESS",
     "a reverse proxy in front of this server, whose\n"
     "X-Forwarded-For names the client; may be repeated",
     [](Given& g) -> Problem {
       const std::string address = CanonicalAddress(g.value);
       if (address.empty()) return "--trusted-proxy needs an IP address";
       g.options.server.trusted_proxies.push_back(address);
       return std::nullopt;
     }},
    {"--public-host", "HOST",
     "the host[:port] clients reach us at, https://HOST[:PORT] when a\n"
     "proxy in front serves HTTPS (default: the publishing host when\n"
     "listening on a wildcard address, else the address listened on)",
     [](Given& g) -> Problem {
       std::optional<std::string> host = ParsePublicHost(g.value);
       if (!host) return "--public-host needs host[:port], optionally after https://";
       g.options.server.public_host = std::move(*host);
       return std::nullopt;
     }},
    {"--tls-cert", "FILE",
     "serve HTTPS with this certificate chain (PEM), read again on\n"
     "SIGHUP; needs --tls-key",
     [](Given& g) { return Text(g, g.options.server.tls_certificate); }},
    {"--tls-key", "FILE", "the certificate's private key (PEM)",
     [](Given& g) { return Text(g, g.options.server.tls_key); }},
    {"--hsts", "SECONDS",
     "over HTTPS, answers tell browsers to come only over HTTPS for\n"
     "this long (Strict-Transport-Security; default: not told)",
     // Two years is what browsers' preload lists ask for; more is a typo.
     [](Given& g) {
       return Count(g, g.options.server.hsts_seconds, 63'072'000,
                    " needs a number of seconds from 1 to 63072000");
     }},
    {"--max-connections", "N",
     "open connections at most (default: sized from the descriptor\n"
     "limit, which the server raises to its hard limit)",
     [](Given& g) { return Positive(g, g.options.server.max_connections); }},
    {"--max-connections-per-address", "N",
     "open connections from one client address at\n"
     "most (default {}; IPv6 by /64)",
     [](Given& g) { return Positive(g, g.options.server.max_connections_per_address); },
     [](const Options& o) -> Defaults { return {Number(o.server.max_connections_per_address)}; }},
    {"--max-handshakes-per-address", "N", "",
     [](Given& g) { return Positive(g, g.options.server.max_handshakes_per_address); }},
    {"--max-bodies-per-address", "N",
     "of those, in a TLS handshake or receiving a body at once\n"
     "(default {} and {})",
     [](Given& g) { return Positive(g, g.options.server.max_bodies_per_address); },
     [](const Options& o) -> Defaults {
       return {Number(o.server.max_handshakes_per_address),
               Number(o.server.max_bodies_per_address)};
     }},
    {"--handshake-timeout", "SECONDS", "how long a TLS handshake may take (default {})",
     [](Given& g) { return Seconds(g, g.options.server.handshake_timeout_seconds); },
     [](const Options& o) -> Defaults { return {Number(o.server.handshake_timeout_seconds)}; }},
    {"--idle-timeout", "SECONDS",
     "how long a connection may wait idle for its next request,\n"
     "or for the client to take more of an answer (default {})",
     [](Given& g) { return Seconds(g, g.options.server.idle_timeout_seconds); },
     [](const Options& o) -> Defaults { return {Number(o.server.idle_timeout_seconds)}; }},
    {"--header-timeout", "SECONDS",
     "how long a request's header may take to arrive\n"
     "(default {})",
     [](Given& g) { return Seconds(g, g.options.server.header_timeout_seconds); },
     [](const Options& o) -> Defaults { return {Number(o.server.header_timeout_seconds)}; }},
    {"--max-requests-per-connection", "N",
     "requests one connection may carry; the last\n"
     "answer closes it (default {})",
     [](Given& g) { return Positive(g, g.options.server.max_requests_per_connection); },
     [](const Options& o) -> Defaults { return {Number(o.server.max_requests_per_connection)}; }},
    {"--min-body-rate", "BYTES",
     "bytes a second that a body must at least average over\n"
     "every 5 seconds (default {})",
     [](Given& g) { return Bytes(g, g.options.server.min_body_rate); },
     [](const Options& o) -> Defaults { return {Size(o.server.min_body_rate)}; }},
    {"--body-timeout", "SECONDS",
     "how long a body may take to arrive whole after its\n"
     "header, however steadily it comes (default {})",
     [](Given& g) { return Seconds(g, g.options.server.body_timeout_seconds); },
     [](const Options& o) -> Defaults { return {Number(o.server.body_timeout_seconds)}; }},
    {"--min-send-rate", "BYTES",
     "bytes a second that a client must at least take of an\n"
     "answer over every 10 seconds, else it is cut off (default {})",
     [](Given& g) { return Bytes(g, g.options.server.min_send_rate); },
     [](const Options& o) -> Defaults { return {Size(o.server.min_send_rate)}; }},
    {"--page-cache", "BYTES", "memory for published pages kept in memory (default {})",
     [](Given& g) { return Bytes(g, g.options.page_cache_bytes); },
     [](const Options& o) -> Defaults { return {Size(o.page_cache_bytes)}; }},
    {"--page-files", "N",
     "cached pages sent from in-memory files at most (default: an\n"
     "eighth of the descriptor limit, at most 1024)",
     [](Given& g) { return Positive(g, g.options.page_files); }},
    {"--announcement", "TEXT",
     "announcement shown by clients at start-up; stored in the\n"
     "database, as are the next two, so it persists",
     [](Given& g) { return Setting(g, g.options.settings.announcement); }},
    {"--version-label", "TEXT", "version label of the current client (V1.0)",
     [](Given& g) { return Setting(g, g.options.settings.version_label); }},
    {"--download-url", "URL", "where clients download the current version",
     [](Given& g) { return Setting(g, g.options.settings.download_url); }},
    {"--help", "", "this text", Help},
    {"--version", "", "print the version", Version},
};

const OptionRow* FindOption(std::string_view name) {
  if (name == "-h") name = "--help";
  for (const OptionRow& row : kOptions)
    if (row.name == name) return &row;
  return nullptr;
}

// The row's help with its defaults in place of its "{}"s.
std::string WithDefaults(const OptionRow& row) {
  std::string help(row.help);
  if (row.shown == nullptr) return help;
  static const Options kDefaults;
  std::size_t at = 0;
  for (const std::string& value : row.shown(kDefaults)) {
    at = help.find("{}", at);
    help.replace(at, 2, value);
    at += value.size();
  }
  return help;
}

// The usage's option lines: names from column 3, their text from column 25,
// or after two spaces where a lone name reaches past it, or on a line of its
// own under names that share it.
std::string OptionLines() {
  constexpr std::size_t kTextColumn = 24;
  std::string lines;
  std::string names;
  bool shared = false;
  for (const OptionRow& row : kOptions) {
    if (!names.empty()) names += ", ";
    names += row.name;
    if (!row.value.empty()) (names += ' ') += row.value;
    if (row.help.empty()) {
      shared = true;
      continue;
    }
    std::string line = "  " + names;
    if (shared)
      line += '\n' + std::string(kTextColumn, ' ');
    else if (line.size() + 2 <= kTextColumn)
      line.resize(kTextColumn, ' ');
    else
      line += "  ";
    const std::string help = WithDefaults(row);
    for (std::size_t start = 0; start <= help.size();) {
      const std::size_t end = std::min(help.find('\n', start), help.size());
      if (start > 0) line += std::string(kTextColumn, ' ');
      (line += std::string_view(help).substr(start, end - start)) += '\n';
      start = end + 1;
    }
    lines += line;
    names.clear();
    shared = false;
  }
  return lines;
}

}  // namespace

std::vector<std::filesystem::path> DefaultAssetDirs(const std::filesystem::path& executable) {
  if (!executable.empty()) {
    const std::filesystem::path installed =
        executable.parent_path().parent_path() / "share" / "heartpage-server";
    std::error_code ec;
    if (std::filesystem::is_directory(installed / "assets", ec))
      return {installed / "assets", installed / "assets-vendor"};
  }
  return {HEARTPAGE_ASSETS_DIR, HEARTPAGE_VENDOR_ASSETS_DIR};
}

MakerDirs DefaultMakerDirs(const std::filesystem::path& executable) {
  if (!executable.empty()) {
    const std::filesystem::path installed =
        executable.parent_path().parent_path() / "share" / "heartpage-server";
    std::error_code ec;
    if (std::filesystem::is_directory(installed / "maker", ec))
      return {installed / "maker", installed / "artwork"};
  }
  return {HEARTPAGE_MAKER_DIR, HEARTPAGE_ARTWORK_DIR};
}

std::string PublicHost(const std::string& listen, const std::string& publishing_host) {
  const bool wildcard = listen.starts_with("0.0.0.0") || listen.starts_with("[::]") ||
                        listen.starts_with(":") || listen.starts_with("*");
  // Empty: the address the server ends up bound to (port 0 is only known then).
  return wildcard ? publishing_host : std::string();
}

const std::string& Usage() {
  static const std::string usage =
      "usage: heartpage-server [OPTIONS]\n"
      "       heartpage-server admin SUBCOMMAND ... (the operator's tools; admin --help)\n"
      "Serves the HeartPage publishing site: the form endpoint /asp/index.asp, published\n"
      "pages under /Test/, page assets under /biaobai/, and the home and download pages.\n"
      "\n" +
      OptionLines();
  return usage;
}

std::vector<std::string_view> OptionNames() {
  std::vector<std::string_view> names;
  for (const OptionRow& row : kOptions) names.push_back(row.name);
  return names;
}

bool IsStorageOption(std::string_view name) {
  const OptionRow* row = FindOption(name);
  return row != nullptr && row->storage;
}

std::variant<Options, OptionsError> ParseOptions(
    const std::vector<std::string>& args,
    const std::function<const char*(const char*)>& environment) {
  Options options;
  options.server.listen = PublishingHost();
  std::vector<std::filesystem::path> assets;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const OptionRow* row = FindOption(arg);
    const bool takes_value = row == nullptr || !row->value.empty();
    if (takes_value && i + 1 >= args.size()) {
      if (arg.starts_with("--")) return OptionsError{arg + " needs a value"};
      return OptionsError{"unexpected argument \"" + arg + "\""};
    }
    static const std::string kNoValue;
    const std::string& value = takes_value ? args[++i] : kNoValue;
    if (row == nullptr) return OptionsError{"unknown option \"" + arg + "\""};
    Given given{options, assets, arg, value};
    if (auto problem = row->read(given)) return OptionsError{*problem};
    if (options.help || options.version) return options;
  }
  if (options.server.tls_certificate.empty() != options.server.tls_key.empty())
    return OptionsError{"--tls-cert and --tls-key go together"};
  // Behind a proxy that serves HTTPS, the proxy is the one to tell browsers.
  if (options.server.hsts_seconds > 0 && options.server.tls_certificate.empty())
    return OptionsError{"--hsts needs --tls-cert and --tls-key"};
  if (!options.database.empty() && !options.data_dir.empty())
    return OptionsError{"--data and --database exclude each other"};
  if (!options.import_sqlite.empty() && options.database.empty())
    return OptionsError{"--import-sqlite needs --database"};
  if (options.data_dir.empty() && options.database.empty()) {
    const char* xdg = environment("XDG_DATA_HOME");
    const char* home = environment("HOME");
    if (xdg != nullptr && *xdg == '/') {
      options.data_dir = std::filesystem::path(xdg) / "heartpage-server";
    } else if (home != nullptr && *home != '\0') {
      options.data_dir = std::filesystem::path(home) / ".local/share/heartpage-server";
    } else {
      return OptionsError{"no --data given and neither XDG_DATA_HOME nor HOME is set"};
    }
  }
  if (assets.empty()) assets = DefaultAssetDirs(ExecutablePath());
  options.server.asset_dirs = std::move(assets);
  const MakerDirs maker = DefaultMakerDirs(ExecutablePath());
  options.server.maker_dir = maker.files;
  options.server.artwork_dir = maker.artwork;
  return options;
}
}  // namespace heartpage::server
