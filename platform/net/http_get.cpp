#include "platform/net/http_get.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

HttpGetReply HttpGet(const std::string& url, const HttpGetLimits& limits) {
  HttpGetReply out;
  if (!QCoreApplication::instance()) return out;
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  if (!target.isValid() || target.scheme() != QLatin1String("http") || target.host().isEmpty()) return out;

  QNetworkAccessManager access;
  QNetworkRequest request(target);
  request.setMaximumRedirectsAllowed(3);
  QNetworkReply* reply = access.get(request);
  QByteArray body;
  bool tooLarge = false, timedOut = false, done = false;
  QEventLoop loop;
  auto refuse = [&] {
    tooLarge = true;
    reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
    // A length announced beyond the limit is refused before any of it is read.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toULongLong() > limits.maxBytes) refuse();
  });
  QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
    if (tooLarge) return;
    body += reply->read(qint64(limits.maxBytes) + 1 - body.size());
    if (size_t(body.size()) > limits.maxBytes) refuse();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  timer.start(limits.timeoutMs);
  if (!done && !reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  timer.stop();

  if (!tooLarge && reply->error() == QNetworkReply::NoError) {
    body += reply->read(qint64(limits.maxBytes) + 1 - body.size());
    if (size_t(body.size()) > limits.maxBytes) tooLarge = true;
  }
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (tooLarge)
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
