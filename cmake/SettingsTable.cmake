# The build settings, one row each: adding a setting is a row here and its value in every
# settings file (settings/*.json). cmake/Settings.cmake makes from this table the struct
# corvanta::BuildSettings, the hand-over to vantlib::ProductSettings, the checks that stop the
# configure step, and each variant's generated source.
#
#   key | kind | check | goes to | what it is
#
# kind     text                 a string the file must hold
#          optional=<default>   a string the file may leave out
#          list=<n>             a list of exactly n strings (kConnectivityUrlsCount for
#                               connectivity_urls: k<Key>Count in C++)
#          configured           given at configure time, never in a file (the API key)
# check    any, not-empty, sha256-hex (64 hex digits), ipv4-port (IPv4 address, optional :port),
#          https-url, report-endpoint (https, or http to a literal loopback address)
# goes to  tool (BuildSettings only), library=<field> (ProductSettings only), or
#          both=<field> (both; <field> names the ProductSettings member)
# The last column becomes the field's comment; rows hold no semicolons.
set(CORVANTA_SETTINGS_TABLE
  "product_version      | text       | not-empty  | both=version            |"
  "support_address      | text       | any        | tool                    |"
  "dns_probe_name       | text       | not-empty  | tool                    |"
  "public_resolver      | text       | ipv4-port  | both=public_resolver    | IPv4 address, optionally \":port\" (default 53)"
  "certificate_test_url | text       | not-empty  | tool                    |"
  "fingerprints_url     | text       | not-empty  | tool                    |"
  "traceroute_target    | text       | not-empty  | tool                    |"
  "pinned_fingerprint   | text       | sha256-hex | both=pinned_fingerprint | 64 hex digits: SHA-256 of the pinned key's SPKI"
  "ca_bundle            | text       | any        | both=ca_bundle          | PEM file of trusted roots, empty: the system store"
  "agent_config_path    | text       | not-empty  | both=agent_config_path  |"
  "notify_endpoint      | optional=https://notify.bugsnag.com   | report-endpoint | both=notify_endpoint   | where error reports go"
  "sessions_endpoint    | optional=https://sessions.bugsnag.com | report-endpoint | both=sessions_endpoint | where sessions go"
  "connectivity_urls    | list=20    | https-url  | tool                    | the service URLs, in the order tested"
  "bugsnag_api_key      | configured | any        | tool                    | empty unless given at configure time"
)
