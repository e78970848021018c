#include "app/usage.h"

namespace vantorel {

const char* const kVersionLine = "vantorel v" VANTOREL_VERSION;

const char* const kUsage =
    "vantorel \u2014 manage multiple Dokploy panels\n"
    "\n"
    "Global: --json (machine output)  --watch SECS (repeat)   NAME omitted / \"all\" = every panel\n"
    "\n"
    "panels    panel add NAME URL (--key K | --user E --pass P) | list | edit NAME [--url --key] | rm NAME | encrypt\n"
    "          (env panels: DOKPLOY_<NAME>_URL + DOKPLOY_<NAME>_KEY; VANTOREL_PASSPHRASE encrypts keys at rest)\n"
    "overview  projects [NAME] | status [NAME] [--project P] | servers [NAME] [--check] | containers [NAME] [--stats]\n"
    "          deployments NAME PROJ/SVC | monitor [NAME] | update [NAME] [--check]\n"
    "          alert [NAME] [--cpu 90 --mem 90 --disk 90 --cert-days 14 --no-certs --webhook URL --telegram TOKEN@CHAT]\n"
    "services  svc start|stop|deploy|redeploy NAME PROJ/SVC [--env E --wait]\n"
    "          env NAME PROJ/SVC [set K=V.. | unset K.. | --file F]\n"
    "          deploy NAME --repo URL [--branch main --compose-path ./docker-compose.yml --project P --env production\n"
    "                --name N --set K=V --env-file F --domain H --service S --port N --server ID --ssh-key-id ID\n"
    "                --auto-deploy --no-deploy --wait]   (or --file compose.yml for an inline compose)\n"
    "backups   backup [NAME] [--dest D --keep N --download DIR --to-endpoint --to-bucket --to-access --to-secret --to-prefix]\n"
    "          dbbackup list|create|run|set|rm|files|download|copy NAME ...   (see README)\n"
    "domains   domains [NAME] | domain add NAME PROJ/SVC --host H --port N [--service S --cert letsencrypt|none|custom --resolver R --no-https]\n"
    "          domain rm NAME HOST | domain check NAME [HOST]\n"
    "certs     cert list NAME | cert add NAME CERTNAME --cert F --key F [--domain H --auto-renew] | cert rm NAME ID|NAME\n"
    "traefik   traefik get NAME main|web|middleware | get NAME --path F | set NAME main|... --from FILE | ls NAME | reload NAME\n"
    "people    users [NAME] | member invite|rm|invitations|uninvite NAME ... | apikey list|create|rm NAME ... | orgs [NAME]\n"
    "other     raw NAME METHOD PATH [JSON]\n"
    "\n"
    "Config: ~/.config/vantorel/panels.json";

}  // namespace vantorel
