// The process-start floor: a C++ program linked like hv-cli that does nothing.
int main() {
  return 0;
}
