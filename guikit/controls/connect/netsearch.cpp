// Network computer search on a worker thread.
#include "wexa/netsearch.h"

#include "wexa/ctlmodels.h"

namespace {
std::mutex g_enumMutex;
std::shared_ptr<IWEXANetworkEnumerator> g_enumerator;
}  // namespace

std::shared_ptr<IWEXANetworkEnumerator> wexaNetworkEnumerator() {
  std::lock_guard lock(g_enumMutex);
  if (!g_enumerator) g_enumerator = std::make_shared<CWEXANoNetworkEnumerator>();
  return g_enumerator;
}

void wexaSetNetworkEnumerator(std::shared_ptr<IWEXANetworkEnumerator> e) {
  std::lock_guard lock(g_enumMutex);
  g_enumerator = std::move(e);
}

void CWEXANetworkSearch::Start(std::shared_ptr<IWEXANetworkEnumerator> enumerator, Delivery deliver) {
  Stop();
  {
    std::lock_guard lock(mutex_);
    stopped_ = false;
    stop_ = false;
  }
  worker_ = std::thread([this, enumerator = std::move(enumerator), deliver = std::move(deliver)] {
    std::vector<CString> found;
    if (!enumerator || !enumerator->Enumerate(found, stop_)) return;
    std::vector<CString> names;
    for (const CString& n : found) {
      CString shown = wexaNetworkDisplayName(n);
      if (!shown.IsEmpty()) names.push_back(shown);
    }
    // Delivery runs under the lock, so Stop() returns only after it is done
    // and no delivery starts afterwards.
    std::lock_guard lock(mutex_);
    if (!stopped_) deliver(std::move(names));
  });
}

void CWEXANetworkSearch::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    stop_ = true;
  }
  if (worker_.joinable()) worker_.join();
}
