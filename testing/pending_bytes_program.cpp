// Sends a command and a data byte through the GPIO library's calls and leaves the data byte
// pending, then ends as its argument says: "exit" returns from main, "raise" sends itself SIGTERM,
// "spin" prints "ready" and spins in a loop without library calls until a signal from outside ends
// it. Runs over the stand-in kernel (stand_in_process.cpp).
#include <unistd.h>
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <chrono>
#include <csignal>
#include <string>

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (wiringPiSetup() != 0) return 2;
  pinMode(6, OUTPUT);
  if (wiringPiSPISetup(0, 8000000) < 0) return 2;
  unsigned char command = 0x10, data = 0x01;
  digitalWrite(6, LOW);
  wiringPiSPIDataRW(0, &command, 1);
  digitalWrite(6, HIGH);
  wiringPiSPIDataRW(0, &data, 1);
  if (mode == "exit") return 0;
  if (mode == "raise") {
    std::raise(SIGTERM);
    return 3;
  }
  if (mode == "spin") {
    if (write(1, "ready\n", 6) != 6) return 2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
    }
    return 4;
  }
  return 2;
}
