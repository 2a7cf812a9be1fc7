/*
 * lanshu-report: a pppd plugin that tells the client how a dial goes.
 *
 * pppd is given "plugin /path/lanshu-report.so" and "lanshu-report-fd N" in its options file; the
 * client holds the reading end of descriptor N. When pppd is started by another program (xl2tpd),
 * which need not pass descriptors on, "lanshu-report-path P" names a FIFO of the client's private
 * folder instead. One line per event, ASCII, '\n'-terminated:
 *
 *   phase P                      pppd entered phase P (PHASE_* of pppd.h)
 *   status S                     pppd's exit status at the first terminate/disconnect phase
 *   auth-up                      we authenticated to the peer
 *   ip-up IF OUR HIS DNS1 DNS2   IPCP is up: interface, our and the peer's address, peer DNS
 *   ip-down                      IPCP went down
 *   exit S                       pppd is exiting with status S
 *
 * Written in C: pppd's headers do not compile as C++.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <pppd/pppd.h>
#include <pppd/fsm.h>
#include <pppd/ipcp.h>

char pppd_version[] = VERSION;

static int report_fd = -1;
static char *report_path = NULL;
static int status_sent = 0;
static int cloexec_set = 0;

static option_t report_options[] = {
    {.name = "lanshu-report-fd",
     .type = o_int,
     .addr = &report_fd,
     .description = "descriptor that receives lanshu's state reports",
     .flags = OPT_PRIO},
    {.name = "lanshu-report-path",
     .type = o_string,
     .addr = &report_path,
     .description = "FIFO that receives lanshu's state reports",
     .flags = OPT_PRIO},
    {.name = NULL}};

static void report(const char *format, ...) {
  char line[256];
  va_list args;
  int length;
  int offset = 0;
  if (report_fd < 0 && report_path != NULL && report_path[0] == '/') {
    report_fd = open(report_path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (report_fd >= 0) fcntl(report_fd, F_SETFL, fcntl(report_fd, F_GETFL) & ~O_NONBLOCK);
    report_path = NULL; /* one attempt */
  }
  if (report_fd < 0) return;
  if (!cloexec_set) {
    /* Keep the descriptor out of the pty command and the scripts that pppd starts. */
    fcntl(report_fd, F_SETFD, fcntl(report_fd, F_GETFD) | FD_CLOEXEC);
    cloexec_set = 1;
  }
  va_start(args, format);
  length = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length < 0) return;
  if ((size_t)length >= sizeof line) length = sizeof line - 1;
  while (offset < length) {
    ssize_t n = write(report_fd, line + offset, (size_t)(length - offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return; /* the client went away: nothing more to tell */
    offset += (int)n;
  }
}

static const char *dotted(u_int32_t address, char *buffer) {
  struct in_addr in;
  in.s_addr = address;
  if (inet_ntop(AF_INET, &in, buffer, INET_ADDRSTRLEN) == NULL) strcpy(buffer, "0.0.0.0");
  return buffer;
}

static void on_phase(void *arg, int value) {
  (void)arg;
  report("phase %d\n", value);
  if (!status_sent && (value == PHASE_TERMINATE || value == PHASE_DISCONNECT)) {
    status_sent = 1;
    report("status %d\n", status);
  }
}

static void on_auth_up(void *arg, int value) {
  (void)arg;
  (void)value;
  report("auth-up\n");
}

static void on_ip_up(void *arg, int value) {
  char our[INET_ADDRSTRLEN], his[INET_ADDRSTRLEN], dns1[INET_ADDRSTRLEN], dns2[INET_ADDRSTRLEN];
  (void)arg;
  (void)value;
  report("ip-up %s %s %s %s %s\n", ifname, dotted(ipcp_gotoptions[0].ouraddr, our),
         dotted(ipcp_hisoptions[0].hisaddr, his), dotted(ipcp_gotoptions[0].dnsaddr[0], dns1),
         dotted(ipcp_gotoptions[0].dnsaddr[1], dns2));
}

static void on_ip_down(void *arg, int value) {
  (void)arg;
  (void)value;
  report("ip-down\n");
}

static void on_exit_notify(void *arg, int value) {
  (void)arg;
  report("exit %d\n", value);
}

int plugin_init(void) {
  add_options(report_options);
  add_notifier(&phasechange, on_phase, NULL);
  add_notifier(&auth_up_notifier, on_auth_up, NULL);
  add_notifier(&ip_up_notifier, on_ip_up, NULL);
  add_notifier(&ip_down_notifier, on_ip_down, NULL);
  add_notifier(&exitnotify, on_exit_notify, NULL);
  return 0;
}
