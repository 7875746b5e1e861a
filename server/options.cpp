#include "server/options.h"

#include <cctype>
#include <charconv>

#include "protocol/host.h"
#include "protocol/records.h"
#include "server/executable_path.h"
#include "server/http/client_address.h"
#include "server/storage/postgres/pg_connection.h"

namespace heartpage::server {

const char* const kUsage =
    "usage: heartpage-server [OPTIONS]\n"
    "       heartpage-server admin SUBCOMMAND ... (the operator's tools; admin --help)\n"
    "Serves the HeartPage publishing site: the form endpoint /asp/index.asp, published\n"
    "pages under /Test/, page assets under /biaobai/, and the home and download pages.\n"
    "\n"
    "  --data DIR            where the database lives (default: $XDG_DATA_HOME/heartpage-server\n"
    "                        or ~/.local/share/heartpage-server); created when missing\n"
    "  --database URI        keep everything in this PostgreSQL database instead\n"
    "                        (postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME), which several\n"
    "                        servers may share; no data folder is used\n"
    "  --database-connections N  connections to it at most (default 4, at least 2), and\n"
    "                        as many requests using it at once; one more watches for\n"
    "                        pages stored by the other servers\n"
    "  --import-sqlite DIR   copy the settings, claims and pages of the data folder DIR\n"
    "                        into --database, report what was copied, and end; running\n"
    "                        it again copies nothing twice\n"
    "  --listen HOST:PORT    address to listen on (default: the publishing host, "
    "$HEARTPAGE_HOST\n"
    "                        or the compiled-in one); port 0 picks a free port\n"
    "  --assets DIR          page assets folder (default: an installed server's\n"
    "                        PREFIX/share/heartpage-server/assets and assets-vendor, else\n"
    "                        the source tree's pages/assets, then the build's\n"
    "                        pages/assets-vendor); give it twice for a second folder\n"
    "                        searched after the first\n"
    "  --max-body BYTES      largest request body accepted (default 8388608; K and M suffixes)\n"
    "  --max-body-memory BYTES  what all bodies being received may take together\n"
    "                        (default 64M); past it requests get 503\n"
    "  --threads N           worker threads (default: one per core, 2 to 8)\n"
    "  --max-storage BYTES   room for pages and media in all; a store past it gets 507\n"
    "                        (default 1G)\n"
    "  --max-picture BYTES, --max-music BYTES, --max-video BYTES\n"
    "                        largest file of each kind sent to /api/media (default 10M,\n"
    "                        20M, 50M); a larger one gets 413\n"
    "  --media-per-machine BYTES  what the files one machine sent may take in all\n"
    "                        (default 200M); past it 413\n"
    "  --media-uploads N     files received at once at most (default 8); past it 503\n"
    "  --media-uploads-per-address N  of those, from one client address (default 2);\n"
    "                        past it 429\n"
    "  --min-media-rate BYTES  bytes a second a file must average after its first 5\n"
    "                        seconds, else it ends unstored (default: the largest file\n"
    "                        allowed within an hour, 14.2K with the default limits)\n"
    "  --media-per-address BYTES  what the files and previews one client address sends\n"
    "                        may take a day, whatever identifiers it sends (default 500M);\n"
    "                        past it 429\n"
    "  --media-spool DIR     where files wait while they arrive, unnamed (default: the\n"
    "                        system's temporary folder); best on a disk, not in memory\n"
    "  --keep-unused-media DAYS  a file no stored page of its sender names is removed\n"
    "                        this many days after it was sent (default 30)\n"
    "  --claims-per-minute N, --claim-burst N\n"
    "                        name claims one client address may make (default 10 a minute,\n"
    "                        20 at once); beyond them 429 with Retry-After; 0: no limit\n"
    "  --stores-per-minute N, --store-burst N\n"
    "                        page stores one client address may make (default 60 and 60);\n"
    "                        a store, take-down or release of another machine's name\n"
    "                        counts twice\n"
    "  --lookups-per-minute N  lookups of what a machine identifier owns that one client\n"
    "                        address may make (default 30 a minute, 30 at once); 0: no limit\n"
    "  --reports-per-minute N  reports of pages (/report) one client address may send\n"
    "                        (default 5 a minute, 5 at once); 0: no limit\n"
    "  --visits-per-minute N  openings and answers that published pages may send back\n"
    "                        from one client address (default 20 a minute, 20 at once);\n"
    "                        0: no limit\n"
    "  --abuse-contact URI   the operator's address for abuse, mailto:ADDRESS or\n"
    "                        https://ADDRESS, named by /.well-known/security.txt and the\n"
    "                        report form (default: the form alone)\n"
    "  --frame-ancestors SOURCES  who may show the site's pages in a frame: 'none' (the\n"
    "                        default), or CSP sources such as 'self' https://HOST\n"
    "  --trusted-proxy ADDRESS  a reverse proxy in front of this server, whose\n"
    "                        X-Forwarded-For names the client; may be repeated\n"
    "  --public-host HOST    the host[:port] clients reach us at, https://HOST[:PORT] when a\n"
    "                        proxy in front serves HTTPS (default: the publishing host when\n"
    "                        listening on a wildcard address, else the address listened on)\n"
    "  --tls-cert FILE       serve HTTPS with this certificate chain (PEM), read again on\n"
    "                        SIGHUP; needs --tls-key\n"
    "  --tls-key FILE        the certificate's private key (PEM)\n"
    "  --hsts SECONDS        over HTTPS, answers tell browsers to come only over HTTPS for\n"
    "                        this long (Strict-Transport-Security; default: not told)\n"
    "  --max-connections N   open connections at most (default: sized from the descriptor\n"
    "                        limit, which the server raises to its hard limit)\n"
    "  --max-connections-per-address N  open connections from one client address at\n"
    "                        most (default 64; IPv6 by /64)\n"
    "  --max-handshakes-per-address N, --max-bodies-per-address N\n"
    "                        of those, in a TLS handshake or receiving a body at once\n"
    "                        (default 8 and 8)\n"
    "  --handshake-timeout SECONDS  how long a TLS handshake may take (default 5)\n"
    "  --idle-timeout SECONDS  how long a connection may wait idle for its next request,\n"
    "                        or for the client to take more of an answer (default 60)\n"
    "  --header-timeout SECONDS  how long a request's header may take to arrive\n"
    "                        (default 10)\n"
    "  --max-requests-per-connection N  requests one connection may carry; the last\n"
    "                        answer closes it (default 1000)\n"
    "  --min-body-rate BYTES  bytes a second that a body must at least average over\n"
    "                        every 5 seconds (default 1K)\n"
    "  --page-cache BYTES    memory for published pages kept in memory (default 64M)\n"
    "  --page-files N        cached pages sent from in-memory files at most (default: an\n"
    "                        eighth of the descriptor limit, at most 1024)\n"
    "  --announcement TEXT   announcement shown by clients at start-up     } stored in the\n"
    "  --version-label TEXT  version label of the current client (V1.0)   } database; they\n"
    "  --download-url URL    where clients download the current version   } persist\n"
    "  --help                this text\n"
    "  --version             print the version\n";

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

std::string PublicHost(const std::string& listen, const std::string& publishing_host) {
  const bool wildcard = listen.starts_with("0.0.0.0") || listen.starts_with("[::]") ||
                        listen.starts_with(":") || listen.starts_with("*");
  // Empty: the address the server ends up bound to (port 0 is only known then).
  return wildcard ? publishing_host : std::string();
}

std::variant<Options, OptionsError> ParseOptions(
    const std::vector<std::string>& args,
    const std::function<const char*(const char*)>& environment) {
  Options options;
  options.server.listen = PublishingHost();
  std::vector<std::filesystem::path> assets;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    }
    if (arg == "--version") {
      options.version = true;
      return options;
    }
    if (i + 1 >= args.size()) {
      if (arg.starts_with("--")) return OptionsError{arg + " needs a value"};
      return OptionsError{"unexpected argument \"" + arg + "\""};
    }
    const std::string& value = args[++i];
    if (arg == "--data") {
      options.data_dir = value;
    } else if (arg == "--database") {
      if (auto problem = CheckDatabaseUri(value)) return OptionsError{*problem};
      options.database = value;
    } else if (arg == "--import-sqlite") {
      options.import_sqlite = value;
    } else if (arg == "--listen") {
      options.server.listen = value;
    } else if (arg == "--assets") {
      if (assets.size() == 2) return OptionsError{"--assets can be given at most twice"};
      assets.emplace_back(value);
    } else if (arg == "--max-body") {
      const std::optional<std::size_t> size = ParseSize(value);
      if (!size) return OptionsError{"--max-body needs a positive number of bytes"};
      options.server.max_body = *size;
    } else if (arg == "--max-storage") {
      const std::optional<std::size_t> size = ParseSize(value);
      if (!size) return OptionsError{"--max-storage needs a positive number of bytes"};
      options.max_storage = *size;
    } else if (arg == "--min-media-rate" || arg == "--media-per-address") {
      const std::optional<std::size_t> size = ParseSize(value);
      if (!size) return OptionsError{arg + " needs a positive number of bytes"};
      (arg == "--min-media-rate" ? options.server.media.min_rate
                                 : options.server.media.per_address_daily) = *size;
    } else if (arg == "--max-picture" || arg == "--max-music" || arg == "--max-video" ||
               arg == "--media-per-machine") {
      const std::optional<std::size_t> size = ParseSize(value);
      if (!size) return OptionsError{arg + " needs a positive number of bytes"};
      MediaLimits& media = options.server.media;
      (arg == "--max-picture" ? media.picture
       : arg == "--max-music" ? media.music
       : arg == "--max-video" ? media.video
                              : media.per_machine) = *size;
    } else if (arg == "--media-uploads" || arg == "--keep-unused-media" ||
               arg == "--media-uploads-per-address") {
      const std::optional<std::size_t> count = ParseCount(value, 10000);
      if (!count) return OptionsError{arg + " needs a number from 1 to 10000"};
      (arg == "--media-uploads"       ? options.server.media.uploads_at_once
       : arg == "--keep-unused-media" ? options.server.media.keep_unused_days
                                      : options.server.media.uploads_per_address) =
          static_cast<unsigned>(*count);
    } else if (arg == "--media-spool") {
      options.server.media.spool_dir = value;
    } else if (arg == "--claims-per-minute" || arg == "--claim-burst" ||
               arg == "--stores-per-minute" || arg == "--store-burst" ||
               arg == "--lookups-per-minute" || arg == "--reports-per-minute" ||
               arg == "--visits-per-minute") {
      unsigned number = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
      const bool burst = arg.ends_with("burst");
      if (ec != std::errc() || end != value.data() + value.size() || number > 1000000 ||
          (burst && number == 0))
        return OptionsError{arg + (burst ? " needs a number from 1 to 1000000"
                                         : " needs a number from 0 (no limit) to 1000000")};
      if (arg == "--claims-per-minute") options.server.claims_per_minute = number;
      if (arg == "--claim-burst") options.server.claim_burst = number;
      if (arg == "--stores-per-minute") options.server.stores_per_minute = number;
      if (arg == "--store-burst") options.server.store_burst = number;
      if (arg == "--lookups-per-minute") options.server.lookups_per_minute = number;
      if (arg == "--reports-per-minute") options.server.reports_per_minute = number;
      if (arg == "--visits-per-minute") options.server.visits_per_minute = number;
    } else if (arg == "--trusted-proxy") {
      const std::string address = CanonicalAddress(value);
      if (address.empty()) return OptionsError{"--trusted-proxy needs an IP address"};
      options.server.trusted_proxies.push_back(address);
    } else if (arg == "--max-body-memory" || arg == "--min-body-rate" || arg == "--page-cache") {
      const std::optional<std::size_t> size = ParseSize(value);
      if (!size) return OptionsError{arg + " needs a positive number of bytes"};
      if (arg == "--max-body-memory") options.server.max_body_memory = *size;
      if (arg == "--min-body-rate") options.server.min_body_rate = *size;
      if (arg == "--page-cache") options.page_cache_bytes = *size;
    } else if (arg == "--idle-timeout" || arg == "--header-timeout" ||
               arg == "--handshake-timeout") {
      const std::optional<std::size_t> seconds = ParseCount(value, 3600);
      if (!seconds) return OptionsError{arg + " needs a number of seconds from 1 to 3600"};
      (arg == "--idle-timeout"     ? options.server.idle_timeout_seconds
       : arg == "--header-timeout" ? options.server.header_timeout_seconds
                                   : options.server.handshake_timeout_seconds) =
          static_cast<unsigned>(*seconds);
    } else if (arg == "--threads") {
      unsigned threads = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), threads);
      if (ec != std::errc() || end != value.data() + value.size() || threads == 0 || threads > 64)
        return OptionsError{"--threads needs a number from 1 to 64"};
      options.server.threads = threads;
    } else if (arg == "--public-host") {
      std::optional<std::string> host = ParsePublicHost(value);
      if (!host) return OptionsError{"--public-host needs host[:port], optionally after https://"};
      options.server.public_host = std::move(*host);
    } else if (arg == "--frame-ancestors") {
      if (auto problem = CheckFrameAncestors(value)) return OptionsError{*problem};
      options.server.frame_ancestors = value;
    } else if (arg == "--abuse-contact") {
      if (auto problem = CheckAbuseContact(value)) return OptionsError{*problem};
      options.server.abuse_contact = value;
    } else if (arg == "--tls-cert") {
      options.server.tls_certificate = value;
    } else if (arg == "--tls-key") {
      options.server.tls_key = value;
    } else if (arg == "--hsts") {
      // Two years is what browsers' preload lists ask for; more is a typo.
      const std::optional<std::size_t> seconds = ParseCount(value, 63'072'000);
      if (!seconds) return OptionsError{"--hsts needs a number of seconds from 1 to 63072000"};
      options.server.hsts_seconds = static_cast<unsigned>(*seconds);
    } else if (arg == "--max-connections" || arg == "--max-connections-per-address" ||
               arg == "--max-handshakes-per-address" || arg == "--max-bodies-per-address" ||
               arg == "--page-files" || arg == "--database-connections" ||
               arg == "--max-requests-per-connection") {
      const std::optional<std::size_t> count = ParseCount(value, std::size_t{1} << 24);
      if (!count) return OptionsError{arg + " needs a positive number"};
      if (arg == "--max-connections") options.server.max_connections = *count;
      if (arg == "--max-connections-per-address")
        options.server.max_connections_per_address = *count;
      if (arg == "--max-handshakes-per-address") options.server.max_handshakes_per_address = *count;
      if (arg == "--max-bodies-per-address") options.server.max_bodies_per_address = *count;
      if (arg == "--page-files") options.page_files = *count;
      if (arg == "--max-requests-per-connection")
        options.server.max_requests_per_connection = *count;
      if (arg == "--database-connections") {
        if (*count < 2 || *count > 1000)
          return OptionsError{"--database-connections needs a number from 2 to 1000"};
        options.database_connections = *count;
      }
    } else if (arg == "--announcement" || arg == "--version-label" || arg == "--download-url") {
      if (auto problem = CheckSetting(arg, value)) return OptionsError{*problem};
      if (arg == "--announcement") options.settings.announcement = value;
      if (arg == "--version-label") options.settings.version_label = value;
      if (arg == "--download-url") options.settings.download_url = value;
    } else {
      return OptionsError{"unknown option \"" + arg + "\""};
    }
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
  return options;
}

}  // namespace heartpage::server
