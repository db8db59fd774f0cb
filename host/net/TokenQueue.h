// What the datagram children of the board's NICs share: their queues of pending receive and
// transmit tokens, with the UEFI rules (a token pends once; Cancel and reset end it with
// EFI_ABORTED), and the buffers handed to receivers until they signal the recycle event.
#pragma once

#include <unistd.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "host/net/NetInternal.h"
#include "platform/Library/UefiLib.h"

namespace host::net {

// Tokens of one protocol: each has Event and Status fields.
template <typename Token>
class TokenQueue {
 public:
  bool IsPending(const Token *token) const {
    for (const Token *pending : mReceives) {
      if (pending == token) {
        return true;
      }
    }
    for (const auto &pending : mTransmits) {
      if (pending.first == token) {
        return true;
      }
    }
    return false;
  }
  bool HasPending() const { return !mReceives.empty() || !mTransmits.empty(); }
  bool HasReceives() const { return !mReceives.empty(); }

  void AddReceive(Token *token) {
    token->Status = EFI_NOT_READY;
    mReceives.push_back(token);
  }
  // A transmit completes on the next pump turn, as a driver's transmit completes after the call.
  void AddTransmit(Token *token, EFI_STATUS outcome) {
    token->Status = EFI_NOT_READY;
    mTransmits.push_back({token, outcome});
  }
  // The checks a datagram protocol's Transmit starts with: a token with an event and transmit
  // data, a configured child, a token that is not pending already.
  EFI_STATUS CheckTransmit(const Token *token, bool configured) const {
    if (token == nullptr || token->Event == nullptr || token->Packet.TxData == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (!configured) {
      return EFI_NOT_STARTED;
    }
    if (IsPending(token)) {
      return EFI_ACCESS_DENIED;
    }
    return EFI_SUCCESS;
  }
  // Receive and Cancel as the datagram protocols define them.
  EFI_STATUS Receive(Token *token, bool configured) {
    if (token == nullptr || token->Event == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (!configured) {
      return EFI_NOT_STARTED;
    }
    if (IsPending(token)) {
      return EFI_ACCESS_DENIED;
    }
    AddReceive(token);
    return EFI_SUCCESS;
  }
  EFI_STATUS Cancel(Token *token, bool configured) {
    if (!configured) {
      return EFI_NOT_STARTED;
    }
    bool found = Abort(token);
    return (token != nullptr && !found) ? EFI_NOT_FOUND : EFI_SUCCESS;
  }
  Token *PopReceive() {
    Token *token = mReceives.front();
    mReceives.pop_front();
    return token;
  }
  void CompleteTransmits() {
    while (!mTransmits.empty()) {
      auto [token, outcome] = mTransmits.front();
      mTransmits.pop_front();
      CompleteToken(token->Event, &token->Status, outcome);
    }
  }
  // Ends `only` (or every token when null) with EFI_ABORTED; whether one was pending.
  bool Abort(Token *only) {
    std::vector<Token *> aborted;
    for (auto it = mReceives.begin(); it != mReceives.end();) {
      if (only == nullptr || *it == only) {
        aborted.push_back(*it);
        it = mReceives.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = mTransmits.begin(); it != mTransmits.end();) {
      if (only == nullptr || it->first == only) {
        aborted.push_back(it->first);
        it = mTransmits.erase(it);
      } else {
        ++it;
      }
    }
    for (Token *token : aborted) {
      CompleteToken(token->Event, &token->Status, EFI_ABORTED);
    }
    return !aborted.empty();
  }

 private:
  std::deque<Token *> mReceives;
  std::deque<std::pair<Token *, EFI_STATUS>> mTransmits;
};

// Joins a transmit's fragments (FragmentLength and FragmentBuffer each); false when a fragment
// with bytes has no buffer.
template <typename Fragment>
bool GatherFragments(const Fragment *fragments, size_t count, std::vector<uint8_t> *out) {
  out->clear();
  for (size_t i = 0; i < count; i++) {
    if (fragments[i].FragmentLength != 0 && fragments[i].FragmentBuffer == nullptr) {
      return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(fragments[i].FragmentBuffer);
    out->insert(out->end(), bytes, bytes + fragments[i].FragmentLength);
  }
  return true;
}

// A received packet handed out as RxData: the receive record, the bytes it points into and its
// recycle event.
template <typename RxData>
class ReceivedBuffers;

template <typename RxData>
struct Received {
  RxData data = {};
  std::vector<uint8_t> bytes;
  EFI_EVENT recycle = nullptr;
  ReceivedBuffers<RxData> *owner = nullptr;
};

template <typename RxData>
class ReceivedBuffers {
 public:
  ~ReceivedBuffers() { Clear(); }

  // Takes the record, gives it a recycle event (the receiver's signal frees it) and returns the
  // RxData to hand out.
  RxData *Publish(std::unique_ptr<Received<RxData>> record) {
    record->owner = this;
    if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecycleNotify, record.get(), &record->recycle))) {
      record->recycle = nullptr;
    }
    record->data.RecycleSignal = record->recycle;
    RxData *data = &record->data;
    mOutstanding.push_back(std::move(record));
    return data;
  }

  // Frees every record a receiver still holds (the child goes away).
  void Clear() {
    for (auto &record : mOutstanding) {
      if (record->recycle != nullptr && gBS != nullptr) {
        (void)gBS->CloseEvent(record->recycle);
      }
    }
    mOutstanding.clear();
  }

 private:
  static VOID EFIAPI RecycleNotify(EFI_EVENT, VOID *context) {
    auto *record = static_cast<Received<RxData> *>(context);
    record->owner->Recycle(record);
  }

  void Recycle(Received<RxData> *record) {
    for (auto it = mOutstanding.begin(); it != mOutstanding.end(); ++it) {
      if (it->get() == record) {
        EFI_EVENT recycle = record->recycle;
        mOutstanding.erase(it);
        if (recycle != nullptr) {
          (void)gBS->CloseEvent(recycle);
        }
        return;
      }
    }
  }

  std::vector<std::unique_ptr<Received<RxData>>> mOutstanding;
};

// A datagram child's reset: every pending token ends with EFI_ABORTED, the socket (when open) is
// closed and the child is no longer configured.
template <typename Token>
void AbortAndCloseSocket(TokenQueue<Token> *tokens, int *fd, bool *configured) {
  tokens->Abort(nullptr);
  if (*fd >= 0) {
    close(*fd);
    *fd = -1;
  }
  *configured = false;
}

// Hands a received packet to the oldest pending receive token (as its RxData, published with a
// recycle event) and signals the token with EFI_SUCCESS.
template <typename Token, typename RxData>
void CompleteReceive(TokenQueue<Token> *tokens, ReceivedBuffers<RxData> *buffers,
                     std::unique_ptr<Received<RxData>> record) {
  Token *token = tokens->PopReceive();
  token->Packet.RxData = buffers->Publish(std::move(record));
  CompleteToken(token->Event, &token->Status, EFI_SUCCESS);
}

}  // namespace host::net
