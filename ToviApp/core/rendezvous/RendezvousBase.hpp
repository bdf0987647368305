#pragma once
// Where the rendezvous service lives and how request URLs are formed against it. The base is the
// environment variable TOVI_RENDEZVOUS_BASE when set and not empty, else the build's default (the
// application reads it once, see AppEnvironment). Only https, or http to a loopback host, is ever
// used: any other URL counts as invalid and nothing is sent. Pure functions; any thread.
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tovi::app {

// Gives the base for one request; services take one so tests can aim them at a fake service.
using RendezvousBaseProvider = std::function<QString()>;

// The rule above for a given value of TOVI_RENDEZVOUS_BASE.
QString rendezvousBaseFrom(const QString& environmentValue);
QString defaultRendezvousBase();
// False when the base names no service: empty, or a host in the reserved ".invalid" domain (the
// stock build's default). Pairing then happens on the local network only. The one rule for every
// request: the URL builders below give nothing for such a base, so no request (registration,
// notification, telemetry) goes out and its name is never looked up.
bool isRendezvousServiceConfigured(const QString& base);

// The client's rule: the path appended to the base as text (a base path is kept, a trailing slash
// doubles). Absent when the result is not a usable URL or names no service.
std::optional<QUrl> rendezvousClientUrl(const QString& base, const QString& path);
// The senders' rule: the path resolved against the base as a relative reference, so it replaces
// any path the base has. Absent when either is not a usable URL, or the result names no service.
std::optional<QUrl> rendezvousSenderUrl(const QString& base, const QString& path);

} // namespace tovi::app
