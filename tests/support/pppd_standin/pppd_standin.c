/*
 * A stand-in for pppd, for tests on a kernel without PPP.
 *
 * It follows pppd's interface as the client uses it: it reads the same options (command line and
 * "file F", same quoting, an unknown option is exit 2), loads the same plugins and gives them
 * pppd's symbols (options, notifiers, phase, status, ifname, IPCP addresses), writes
 * <rundir>/ppp-<linkname>.pid, logs to standard output as pppd does with nodetach, holds a real
 * TUN interface named by "ifname" with the negotiated addresses while the link is up, and exits
 * with pppd's codes. SIGTERM, SIGINT and SIGHUP end the link as in pppd (exit 5).
 *
 * The peer's behaviour is the test's to choose, through the environment:
 *   LANSHU_STANDIN_PEER     accept (default) | silent | dies | refused
 *   LANSHU_STANDIN_SECRET   the password the peer accepts (unset or empty: any)
 *   LANSHU_STANDIN_LOCAL / LANSHU_STANDIN_REMOTE   negotiated addresses (10.8.0.7 / 10.8.0.1)
 *   LANSHU_STANDIN_RUNDIR   folder of the pid file (default /run/)
 *   LANSHU_STANDIN_HOLD_MS  how long a "dies" peer keeps the link, a "silent" one keeps quiet
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <pppd/pppd.h>
#include <pppd/fsm.h>
#include <pppd/ipcp.h>

/* ---- pppd's symbols, for the plugin ---- */
int phase;
/* Set before the exit phases are announced, so notifiers that read it see the exit code. */
volatile int status;
/* Empty until the interface is up; then it holds the name from the "ifname" option. */
char ifname[MAXIFNAMELEN];
/* Only entry 0 is filled, with the negotiated addresses once the interface is up. */
ipcp_options ipcp_gotoptions[NUM_PPP];
ipcp_options ipcp_hisoptions[NUM_PPP];
/* Each list starts empty; add_notifier appends to it and notify walks it. */
struct notifier *pidchange, *phasechange, *exitnotify, *sigreceived, *ip_up_notifier, *ip_down_notifier,
    *ipv6_up_notifier, *ipv6_down_notifier, *auth_up_notifier, *link_down_notifier, *fork_notifier;

/* At most 8 option tables from plugins; a ninth add_options call is dropped. */
static option_t *plugin_options[8];
static int plugin_option_lists;

void add_options(option_t *opt) {
  if (plugin_option_lists < 8) plugin_options[plugin_option_lists++] = opt;
}

/* Appending at the tail makes notifiers run in the order they were added; when malloc fails the
   notifier is dropped. */
void add_notifier(struct notifier **list, notify_func func, void *arg) {
  struct notifier *n = malloc(sizeof *n);
  struct notifier **end = list;
  if (n == NULL) return;
  n->next = NULL;
  n->func = func;
  n->arg = arg;
  while (*end != NULL) end = &(*end)->next;
  *end = n;
}

void notify(struct notifier *list, int value) {
  for (; list != NULL; list = list->next) list->func(list->arg, value);
}

/* ---- options ---- */
static char opt_user[300], opt_password[300], opt_ifname[MAXIFNAMELEN] = "ppp0", opt_linkname[64];
static int opt_nodetach;
/* pppd's passwordfd plugin: loaded by "plugin passwordfd.so", it adds the option "passwordfd N"
 * and, when the password is needed and no "password" option gave one, reads it from descriptor N
 * up to end of file (at most MAXSECRETLEN - 1 bytes, nothing stripped) and closes N. */
#ifndef MAXSECRETLEN
#define MAXSECRETLEN 256
#endif
/* passwordfd_loaded is set only by "plugin passwordfd.so"; opt_passwordfd -1 means no descriptor
   was given. */
static int passwordfd_loaded, opt_passwordfd = -1;

/* Reads in a loop because a pipe may deliver the password in pieces, retrying on EINTR and
   stopping at end of file, an error or the size limit; a test that writes "pw\n" gets a three-byte
   password, newline included. */
static void password_from_fd(void) {
  size_t got = 0;
  if (opt_password[0] != 0 || !passwordfd_loaded || opt_passwordfd < 0) return;
  for (;;) {
    ssize_t n = read(opt_passwordfd, opt_password + got, MAXSECRETLEN - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += (size_t)n;
    if (got >= MAXSECRETLEN - 1) break;
  }
  /* Terminated at `got` even after an error, so what was read so far is kept; the descriptor is
     then closed and forgotten, so a second call reads nothing. */
  opt_password[got] = 0;
  close(opt_passwordfd);
  opt_passwordfd = -1;
}

/* Accepted and ignored, except that "nodetach" is recorded. */
static const char *no_arg_options[] = {
    "nodetach", "noauth", "auth", "defaultroute", "replacedefaultroute", "novj", "novjccomp", "nobsdcomp",
    "nodeflate", "noccp", "require-mppe", "require-mppe-128", "nomppe-stateful", "mppe-stateful", "refuse-pap",
    "refuse-chap", "refuse-mschap", "refuse-mschap-v2", "refuse-eap", "require-mschap-v2", "noipdefault",
    "usepeerdns", "persist", "debug", "nopcomp", "noaccomp", "lock", "nolock", NULL};
/* Each takes one argument, which is read and then dropped. */
static const char *arg_options[] = {"remotename", "ipparam", "maxfail", "pty", "lcp-echo-interval",
                                    "lcp-echo-failure", "mtu", "mru", "defaultroute-metric", "logfd",
                                    "holdoff", "unit", "connect", NULL};

/* Flushed after every line so that a reader on a pipe sees each line when it is logged. */
static void logline(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  printf("\n");
  fflush(stdout);
}

static int in_list(const char *word, const char **list) {
  for (; *list != NULL; ++list)
    if (strcmp(word, *list) == 0) return 1;
  return 0;
}

/* One word of an options file, with pppd's quoting: "..." or '...', backslash escapes, # comments. */
static int next_word(FILE *f, char *word, size_t size) {
  /* Returns 0 only when the file ends before a word starts. '#' opens a comment only where a word
     would begin; quotes may join parts, so a"b c"d is the word `ab cd`. After a backslash, n and t
     become newline and tab and any other character is taken as it is; characters past size - 1 are
     dropped but the word is still terminated. */
  int c, quote = 0;
  size_t n = 0;
  for (;;) {
    c = getc(f);
    if (c == '#') {
      while (c != EOF && c != '\n') c = getc(f);
    }
    if (c == EOF) return 0;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
  }
  for (;; c = getc(f)) {
    if (c == EOF) break;
    if (quote) {
      if (c == quote) {
        quote = 0;
        continue;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      continue;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      break;
    }
    if (c == '\\') {
      c = getc(f);
      if (c == EOF) break;
      if (c == 'n') c = '\n';
      else if (c == 't') c = '\t';
    }
    if (n + 1 < size) word[n++] = (char)c;
  }
  word[n] = 0;
  return 1;
}

/* EXIT_OPTION_ERROR is the code 2 the header promises for a bad option. */
static void bad_option(const char *source, const char *word) {
  fprintf(stderr, "pppd: In %s: unrecognized option '%s'\n", source, word);
  exit(EXIT_OPTION_ERROR);
}

/* passwordfd.so by its bare name is not opened: its option is handled in this file. Any other
   plugin must carry exactly this VERSION string and a plugin_init, or the process exits with code
   2; RTLD_NOW makes a plugin with unresolved symbols fail here. */
static void load_plugin(const char *path) {
  void *handle;
  const char *version;
  int (*init)(void);
  if (strcmp(path, "passwordfd.so") == 0) { /* one of pppd's own plugins, by its bare name */
    passwordfd_loaded = 1;
    logline("Plugin %s loaded.", path);
    return;
  }
  handle = dlopen(path, RTLD_GLOBAL | RTLD_NOW);
  if (handle == NULL) {
    fprintf(stderr, "pppd: Couldn't load plugin %s: %s\n", path, dlerror());
    exit(EXIT_OPTION_ERROR);
  }
  version = dlsym(handle, "pppd_version");
  if (version == NULL || strcmp(version, VERSION) != 0) {
    fprintf(stderr, "pppd: Plugin %s is for pppd version %s, this is %s\n", path, version ? version : "?", VERSION);
    exit(EXIT_OPTION_ERROR);
  }
  init = (int (*)(void))dlsym(handle, "plugin_init");
  if (init == NULL) exit(EXIT_OPTION_ERROR);
  init();
  logline("Plugin %s loaded.", path);
}

/* Returns 1 when the option was found, -1 when an integer option's value is not a whole number, 0
   when no plugin declares it; base 0 reads "0x10" as 16 and "010" as 8. */
static int plugin_option(const char *word, const char *value) {
  for (int i = 0; i < plugin_option_lists; ++i) {
    for (option_t *o = plugin_options[i]; o->name != NULL; ++o) {
      if (strcmp(o->name, word) != 0) continue;
      if (o->type == o_int) {
        char *end;
        long v = strtol(value, &end, 0);
        if (*value == 0 || *end != 0) return -1;
        *(int *)o->addr = (int)v;
      } else if (o->type == o_string) {
        *(char **)o->addr = strdup(value);
      }
      return 1;
    }
  }
  return 0;
}

/* Returns 1 only for integer and string options; a plugin option of any other type is then refused
   as unrecognized. */
static int plugin_option_takes_arg(const char *word) {
  for (int i = 0; i < plugin_option_lists; ++i)
    for (option_t *o = plugin_options[i]; o->name != NULL; ++o)
      if (strcmp(o->name, word) == 0) return o->type == o_int || o->type == o_string;
  return -1;
}

/* Truncates to size - 1 bytes and always terminates. */
static void copy(char *to, size_t size, const char *from) {
  snprintf(to, size, "%s", from);
}

static void read_options_file(const char *path);

/* Applies one option; `take` gives its argument. */
static void apply_option(const char *source, const char *word, int (*take)(void *, char *, size_t), void *ctx) {
  char value[1024];
  int takes;
  if (in_list(word, no_arg_options)) {
    if (strcmp(word, "nodetach") == 0) opt_nodetach = 1;
    return;
  }
  /* `takes` is 1 for built-in options with an argument, 3 for passwordfd and 2 for a plugin's
     option; built-ins are checked first, so a plugin cannot take over their names. */
  takes = in_list(word, arg_options) || strcmp(word, "name") == 0 || strcmp(word, "user") == 0 ||
          strcmp(word, "password") == 0 || strcmp(word, "ifname") == 0 || strcmp(word, "linkname") == 0 ||
          strcmp(word, "plugin") == 0 || strcmp(word, "file") == 0;
  /* "passwordfd" is recognized only after "plugin passwordfd.so" came earlier in the options. */
  if (!takes && passwordfd_loaded && strcmp(word, "passwordfd") == 0) takes = 3;
  if (!takes && plugin_option_takes_arg(word) == 1) takes = 2;
  if (!takes) bad_option(source, word);
  if (!take(ctx, value, sizeof value)) {
    fprintf(stderr, "pppd: In %s: too few parameters for option '%s'\n", source, word);
    exit(EXIT_OPTION_ERROR);
  }
  if (takes == 3) {
    char *end;
    opt_passwordfd = (int)strtol(value, &end, 0);
    /* A descriptor like "3" is accepted; "3x" or an empty value ends the process with code 2. */
    if (*value == 0 || *end != 0) bad_option(source, word);
  } else if (takes == 2) {
    if (plugin_option(word, value) < 0) bad_option(source, word);
  } else if (strcmp(word, "name") == 0 || strcmp(word, "user") == 0) {
    copy(opt_user, sizeof opt_user, value);
  } else if (strcmp(word, "password") == 0) {
    copy(opt_password, sizeof opt_password, value);
  } else if (strcmp(word, "ifname") == 0) {
    /* The name must fit in IFNAMSIZ with its terminator (15 characters on Linux) and hold no '/',
       ':', space or tab. */
    if (strlen(value) >= IFNAMSIZ || strpbrk(value, "/: \t") != NULL) bad_option(source, word);
    copy(opt_ifname, sizeof opt_ifname, value);
  } else if (strcmp(word, "linkname") == 0) {
    copy(opt_linkname, sizeof opt_linkname, value);
  } else if (strcmp(word, "plugin") == 0) {
    load_plugin(value);
  } else if (strcmp(word, "file") == 0) {
    /* A nested file is read at the point where "file" appears, so options after it override its
       options. */
    read_options_file(value);
  }
}

static int take_from_file(void *ctx, char *value, size_t size) { return next_word((FILE *)ctx, value, size); }

static void read_options_file(const char *path) {
  char word[1024], source[1100];
  FILE *f = fopen(path, "r");
  if (f == NULL) {
    fprintf(stderr, "pppd: Can't open options file %s: %s\n", path, strerror(errno));
    exit(EXIT_OPTION_ERROR);
  }
  snprintf(source, sizeof source, "file %s", path);
  while (next_word(f, word, sizeof word)) apply_option(source, word, take_from_file, f);
  fclose(f);
}

/* `index` is the next unread word; take_from_argv advances it, so main's loop skips each argument
   an option consumed. */
struct argv_cursor {
  char **argv;
  int index, count;
};

static int take_from_argv(void *ctx, char *value, size_t size) {
  struct argv_cursor *c = ctx;
  /* 0 at the end of argv leads to the "too few parameters" exit. */
  if (c->index >= c->count) return 0;
  copy(value, size, c->argv[c->index++]);
  return 1;
}

/* ---- the link ---- */
static sigset_t stop_signals;
/* Empty when no linkname was given; finish removes the file only when it is set. */
static char pid_path[512];
/* While this descriptor is open the TUN interface exists; closing it removes the interface. */
static int tun_fd = -1;

/* `phase` is updated before notifying, so notifiers that read it see the new phase. */
static void set_phase(int p) {
  phase = p;
  notify(phasechange, p);
}

/* Every exit after option parsing goes through here: exit notifiers first, then the pid file is
   removed. */
static void finish(int code) {
  notify(exitnotify, code);
  if (pid_path[0] != 0) unlink(pid_path);
  exit(code);
}

/* Waits up to ms; returns the stop signal that came, or 0. */
static int wait_ms(long ms) {
  /* 1500 ms becomes {1, 500000000}. The stop signals are blocked, so sigtimedwait takes a pending
     one instead of the default action; a timeout or interruption gives -1, reported as 0. */
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  int sig = sigtimedwait(&stop_signals, NULL, &t);
  return sig > 0 ? sig : 0;
}

/* Unset or empty gives the fallback; text that is not a number gives 0. */
static long env_ms(const char *name, long fallback) {
  const char *v = getenv(name);
  return v != NULL && *v != 0 ? atol(v) : fallback;
}

static const char *env_or(const char *name, const char *fallback) {
  const char *v = getenv(name);
  return v != NULL && *v != 0 ? v : fallback;
}

/* Never returns. The phases follow pppd's shutdown: when the link was up, ip-down notifiers run
   and the interface goes before NETWORK, then ESTABLISH, DISCONNECT and DEAD. */
static void terminate_link(int code, int connected) {
  status = code;
  set_phase(PHASE_TERMINATE);
  if (connected) {
    notify(ip_down_notifier, 0);
    if (tun_fd >= 0) close(tun_fd); /* the interface goes with it, as ppp0 does */
    tun_fd = -1;
    logline("Connection terminated.");
    set_phase(PHASE_NETWORK);
  }
  set_phase(PHASE_ESTABLISH);
  set_phase(PHASE_DISCONNECT);
  set_phase(PHASE_DEAD);
  finish(code);
}

/* EXIT_USER_REQUEST is the exit 5 the header names for SIGTERM, SIGINT and SIGHUP. */
static void stop_on_signal(int sig, int connected) {
  logline("Terminating on signal %d", sig);
  terminate_link(EXIT_USER_REQUEST, connected);
}

/* Returns -1 when the text is not a dotted IPv4 address, else the ioctl's result for the interface
   named by opt_ifname. */
static int set_address(int sock, unsigned long request, const char *address) {
  struct ifreq r;
  struct sockaddr_in *in = (struct sockaddr_in *)&r.ifr_addr;
  memset(&r, 0, sizeof r);
  copy(r.ifr_name, sizeof r.ifr_name, opt_ifname);
  in->sin_family = AF_INET;
  if (inet_pton(AF_INET, address, &in->sin_addr) != 1) return -1;
  return ioctl(sock, request, &r);
}

/* The interface of the link: a TUN device named like pppd's, up, with both addresses. */
static int bring_up_interface(const char *local, const char *remote) {
  /* Returns a negative value on failure, leaving errno for the caller's log line. SIOCSIFDSTADDR
     sets the point-to-point peer; flags are read first so that only UP and RUNNING are added. */
  struct ifreq r;
  int sock;
  tun_fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (tun_fd < 0) return -1;
  memset(&r, 0, sizeof r);
  r.ifr_flags = IFF_TUN | IFF_NO_PI;
  copy(r.ifr_name, sizeof r.ifr_name, opt_ifname);
  if (ioctl(tun_fd, TUNSETIFF, &r) < 0) return -1;
  sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  if (set_address(sock, SIOCSIFADDR, local) < 0 || set_address(sock, SIOCSIFDSTADDR, remote) < 0) {
    close(sock);
    return -1;
  }
  memset(&r, 0, sizeof r);
  copy(r.ifr_name, sizeof r.ifr_name, opt_ifname);
  ioctl(sock, SIOCGIFFLAGS, &r);
  r.ifr_flags |= IFF_UP | IFF_RUNNING;
  int rc = ioctl(sock, SIOCSIFFLAGS, &r);
  close(sock);
  return rc;
}

int main(int argc, char **argv) {
  /* Index 1 skips the program name. */
  struct argv_cursor cursor = {argv, 1, argc};
  const char *peer = env_or("LANSHU_STANDIN_PEER", "accept");
  const char *secret = getenv("LANSHU_STANDIN_SECRET");
  const char *local = env_or("LANSHU_STANDIN_LOCAL", "10.8.0.7");
  const char *remote = env_or("LANSHU_STANDIN_REMOTE", "10.8.0.1");
  /* 30 s by default for the "dies" and "silent" peers. */
  long hold = env_ms("LANSHU_STANDIN_HOLD_MS", 30000);
  int sig;
  FILE *pidfile;

  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  /* Blocked before anything else, so a stop signal that comes at any moment stays pending until
     the next wait_ms, and every stop goes through terminate_link. */
  sigprocmask(SIG_BLOCK, &stop_signals, NULL);

  /* Options apply in order, so a later one overrides an earlier one. */
  while (cursor.index < cursor.count) {
    const char *word = argv[cursor.index++];
    apply_option("command line", word, take_from_argv, &cursor);
  }
  (void)opt_nodetach;
  if (opt_linkname[0] != 0) {
    /* The folder is used as given, so it needs its trailing '/': "/tmp/r/" and linkname "vpn" give
       "/tmp/r/ppp-vpn.pid". A failed fopen is ignored. */
    snprintf(pid_path, sizeof pid_path, "%sppp-%s.pid", env_or("LANSHU_STANDIN_RUNDIR", "/run/"), opt_linkname);
    pidfile = fopen(pid_path, "w");
    if (pidfile != NULL) {
      fprintf(pidfile, "%d\n", (int)getpid());
      fclose(pidfile);
    }
  }

  set_phase(PHASE_SERIALCONN);
  /* A refused peer ends before ESTABLISH, with no interface and no authentication. */
  if (strcmp(peer, "refused") == 0) {
    logline("Could not open control connection to the peer: Connection refused");
    logline("Modem hangup");
    status = EXIT_HANGUP;
    set_phase(PHASE_DEAD);
    finish(EXIT_HANGUP);
  }
  /* Fixed text in pppd's style, naming ppp0 whatever "ifname" says. */
  logline("Using interface ppp0");
  logline("Connect: ppp0 <--> /dev/pts/9");
  set_phase(PHASE_ESTABLISH);
  /* A silent peer keeps quiet for the hold time, then negotiation fails; a stop signal in that
     time gives exit 5 instead. */
  if (strcmp(peer, "silent") == 0) {
    if ((sig = wait_ms(hold)) != 0) stop_on_signal(sig, 0);
    logline("LCP: timeout sending Config-Requests");
    terminate_link(EXIT_NEGOTIATION_FAILED, 0);
  }
  /* The short pause also lets a pending stop signal end the link here. */
  if ((sig = wait_ms(20)) != 0) stop_on_signal(sig, 0);
  set_phase(PHASE_AUTHENTICATE);
  /* Read only now, when authentication needs it. */
  password_from_fd();
  /* Exact comparison, so a trailing newline from passwordfd must also be in the secret. */
  if (secret != NULL && *secret != 0 && strcmp(secret, opt_password) != 0) {
    logline("MS-CHAP authentication failed: E=691 R=1 C=0123456789ABCDEF0123456789ABCDEF V=0");
    logline("CHAP authentication failed");
    terminate_link(EXIT_AUTH_TOPEER_FAILED, 0);
  }
  logline("CHAP authentication succeeded");
  notify(auth_up_notifier, 0);
  set_phase(PHASE_NETWORK);
  /* The interface is up before ifname, the addresses and the ip-up notifiers are published, so
     plugins see a working interface. */
  if (bring_up_interface(local, remote) < 0) {
    logline("Couldn't rename interface ppp0 to %s: %s", opt_ifname, strerror(errno));
    terminate_link(EXIT_FATAL_ERROR, 0);
  }
  copy(ifname, sizeof ifname, opt_ifname);
  inet_pton(AF_INET, local, &ipcp_gotoptions[0].ouraddr);
  inet_pton(AF_INET, remote, &ipcp_hisoptions[0].hisaddr);
  set_phase(PHASE_RUNNING);
  logline("local  IP address %s", local);
  logline("remote IP address %s", remote);
  notify(ip_up_notifier, 0);
  /* A dying peer drops the link after the hold time; connected is 1, so ip-down notifiers run and
     the interface goes. */
  if (strcmp(peer, "dies") == 0) {
    if ((sig = wait_ms(hold)) != 0) stop_on_signal(sig, 1);
    logline("No response to 3 echo-requests");
    logline("Serial link appears to be disconnected.");
    terminate_link(EXIT_PEER_DEAD, 1);
  }
  /* An accepting peer keeps the link until a stop signal, checking once a second. */
  for (;;) {
    if ((sig = wait_ms(1000)) != 0) stop_on_signal(sig, 1);
  }
}
