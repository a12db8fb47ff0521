#pragma once
// The connection dialog's search for network computers: an injectable
// enumerator runs on a worker thread; its names reach the dialog through a
// delivery callback that never runs once the search has been stopped, so a
// closed dialog is never touched.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cstring.h"
#include "wexa/export.h"

// Lists the computers of the local network.  `stop` turns true when the
// dialog closes; a long search should give up then.
class WEXA_API IWEXANetworkEnumerator {
 public:
  virtual ~IWEXANetworkEnumerator() = default;
  // false when the network cannot be searched at all.
  virtual bool Enumerate(std::vector<CString>& remoteNames, const std::atomic<bool>& stop) = 0;
};

// Without a zeroconf browser on this system there is nothing to find: an
// empty list, and the user types the name.
class WEXA_API CWEXANoNetworkEnumerator : public IWEXANetworkEnumerator {
 public:
  bool Enumerate(std::vector<CString>& remoteNames, const std::atomic<bool>&) override {
    remoteNames.clear();
    return true;
  }
};

// The host names in the parsable output of "avahi-browse -a -t -r -p": the
// resolved lines ("=;interface;protocol;name;type;domain;host;address;port;
// txt"), each host once, ".local" taken off, in the order found.  Other
// lines and malformed ones are skipped.
WEXA_API std::vector<CString> wexaParseAvahiBrowse(const std::string& output);

// Asks the Avahi daemon through its browse tool (when installed) for the
// hosts that announce services on the local network.  The tool ends by
// itself after one pass over its cache; a stop request stops reading.
// Without the tool or the daemon the list is empty and the user types names.
class WEXA_API CWEXAAvahiEnumerator : public IWEXANetworkEnumerator {
 public:
  explicit CWEXAAvahiEnumerator(std::string tool = "avahi-browse") : tool_(std::move(tool)) {}
  bool Enumerate(std::vector<CString>& remoteNames, const std::atomic<bool>& stop) override;

 private:
  std::string tool_;
};

// The enumerator a new connection dialog uses (Avahi's browse tool); tests
// replace it.
WEXA_API std::shared_ptr<IWEXANetworkEnumerator> wexaNetworkEnumerator();
WEXA_API void wexaSetNetworkEnumerator(std::shared_ptr<IWEXANetworkEnumerator> e);

class WEXA_API CWEXANetworkSearch {
 public:
  // Called on the worker thread with the names to show (backslashes removed),
  // or not at all when the search failed or was stopped.
  using Delivery = std::function<void(std::vector<CString> names)>;

  CWEXANetworkSearch() = default;
  ~CWEXANetworkSearch() { Stop(); }
  CWEXANetworkSearch(const CWEXANetworkSearch&) = delete;
  CWEXANetworkSearch& operator=(const CWEXANetworkSearch&) = delete;

  void Start(std::shared_ptr<IWEXANetworkEnumerator> enumerator, Delivery deliver);
  // Stops delivery at once and joins the worker (the enumerator sees `stop`).
  void Stop();

 private:
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  bool stopped_ = false;
  std::thread worker_;
};
