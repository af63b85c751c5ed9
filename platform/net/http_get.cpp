/*
 * Fetches an http URL while an event loop keeps running, and returns its status and body or the
 * kind of failure. HttpGet starts a request whose handlers gather the body, start the next request
 * on a redirect and end the wait; one timer spans the whole chain. The handlers share HttpGet's
 * locals by reference, and their connections end with its local event loop object. HttpQueryValue
 * works apart from this and escapes text for a query.
 */
#include "platform/net/http_get.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

namespace {

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

HttpGetReply HttpGet(const std::string& url, const HttpGetLimits& limits) {
  HttpGetReply out;
  if (!QCoreApplication::instance()) return out;
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  if (!target.isValid() || target.scheme() != QLatin1String("http") || target.host().isEmpty()) return out;
  // Redirects are followed here, not by the toolkit: only over http to the request's own host and
  // port, so that an answer cannot send the request to another server or to another port of the
  // same one, and only so many.
  auto sameServer = [&](const QUrl& to) {
    // The default of 80 makes an address without a port equal to one that spells out ":80".
    return to.scheme() == QLatin1String("http") && to.host() == target.host() && to.port(80) == target.port(80);
  };

  QNetworkAccessManager access;
  QNetworkReply* reply = nullptr;
  QByteArray body;
  bool tooLarge = false, timedOut = false, done = false, cancelled = false;
  int redirects = 0;
  QEventLoop loop;
  auto refuse = [&] {
    // Set before the abort, because abort itself emits finished and that handler reads the flag.
    tooLarge = true;
    reply->abort();
  };
  std::function<void(const QUrl&)> request = [&](const QUrl& at) {
    QNetworkRequest r(at);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    reply = access.get(r);
    body.clear();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
      // A length announced beyond the limit is refused before any of it is read.
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if (length.isValid() && length.toULongLong() > limits.maxBytes) refuse();
    });
    QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
      if (tooLarge) return;
      // Asks for one byte beyond the limit, enough to prove an excess: with maxBytes 4096 and 4000
      // bytes held, at most 97 are read.
      body += reply->read(qint64(limits.maxBytes) + 1 - body.size());
      if (size_t(body.size()) > limits.maxBytes) refuse();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (!tooLarge && !timedOut && reply->error() == QNetworkReply::NoError && IsRedirect(status)) {
        // A redirect target may be relative, so it is resolved against the URL just answered.
        const QUrl to = reply->url().resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        // A refused redirect falls through and ends the wait; its 3xx status then gives Failed.
        if (sameServer(to) && ++redirects <= limits.maxRedirects) {
          reply->deleteLater();
          request(to);
          return;
        }
      }
      done = true;
      loop.quit();
      if (limits.wait) limits.wait->Finish();
    });
  };
  request(target);

  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  timer.start(limits.timeoutMs);
  // If the request has already finished, its quit came before the loop ran, and exec would wait
  // for a second one.
  if (!done) {
    if (!limits.wait) {
      loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else if (!limits.wait->Run()) {
      // Given up, even by a hair before the answer came: the caller uses nothing of it.
      cancelled = true;
      // The abort emits finished, so the wait's Finish can be called after its Run has returned.
      if (!done) reply->abort();
    }
  }
  timer.stop();

  if (!tooLarge && reply->error() == QNetworkReply::NoError) {
    body += reply->read(qint64(limits.maxBytes) + 1 - body.size());
    if (size_t(body.size()) > limits.maxBytes) tooLarge = true;
  }
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (cancelled)
    out.result = HttpGetResult::Cancelled;
  else if (tooLarge)
    out.result = HttpGetResult::TooLarge;
  else if (timedOut)
    out.result = HttpGetResult::TimedOut;
  else if (reply->error() == QNetworkReply::NoError && out.status >= 200 && out.status < 300) {
    out.result = HttpGetResult::Ok;
    out.body.assign(body.constData(), size_t(body.size()));
  }
  reply->deleteLater();
  return out;
}

std::string HttpQueryValue(std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 0x7F still gives table indexes of 0 to 15: 0xC3 becomes "%C3".
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
