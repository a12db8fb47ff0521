// ip_addr: an IPv4 socket address.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vcore/asyncsocket.h"

// Keeps an IPv4 address and port in network byte order, built from four numbers or from dotted
// text, and turns them back into text. Every constructor passes through the five-argument one,
// which zeroes the structure before filling it.
ip_addr::ip_addr() : ip_addr(0, 0, 0, 0, 0) {}

ip_addr::ip_addr(unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned short port) {
  std::memset(&addr_, 0, sizeof addr_);
  addr_.sin_family = AF_INET;
  addr_.sin_port = htons(port);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&addr_.sin_addr);
  bytes[0] = a;
  bytes[1] = b;
  bytes[2] = c;
  bytes[3] = d;
}

ip_addr::ip_addr(const std::string& text, unsigned short port) : ip_addr(0, 0, 0, 0, port) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&addr_.sin_addr);
  std::size_t start = 0;
  // Parts that are not given stay 0, so "10.1" becomes 10.1.0.0. The <= lets a trailing dot yield
  // one empty piece, which atol reads as 0.
  for (int part = 0; part < 4 && start <= text.size(); ++part) {
    std::size_t dot = text.find('.', start);
    std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    bytes[part] = static_cast<unsigned char>(std::atol(piece.c_str()));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
}

std::string ip_addr::to_string() const {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr_.sin_addr);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], static_cast<unsigned>(port()));
  return text;
}

unsigned short ip_addr::port() const { return ntohs(addr_.sin_port); }
